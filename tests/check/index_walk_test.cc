// The index file check itself: silent on sound files, with the figures and
// the keys of the tree, and naming each kind of broken rule in crafted ones,
// so that regcheck and the engine's tests can trust it.
#include "check/index_walk.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "tests/engine/key_index_fixture.h"

namespace regform {
namespace {

// Offsets of pages and items in an index file whose keys are two characters long, the key length
// that every index in these tests is created and checked with.
constexpr IndexFileLayout Layout{2};

// Keys 01..56: root page 3 [19 -> 2, 38 -> 4], leftmost child 1; leaves
// 1 (01..18), 2 (20..37), 4 (39..56).
class IndexCheckTest : public IndexFixture {
 protected:
  // Writes C.IDX with the 56 two-digit keys in ascending order, no duplicates allowed, each under
  // the record of its own number, and returns the file's bytes. Tests that only need the file on
  // disk ignore the result.
  Bytes FiftySix() {
    KeyIndex index;
    Create(index, "C.IDX", 2, false);
    InsertAscending(index, 1, 56, 2);
    CloseKeyIndex(index);
    return FileBytes("C.IDX");
  }
  // Keys 02..37 in page 1 (the root); pages 3 and 2 on the chain, in that order.
  Bytes WithChain() {
    // Removing key 01 under record 1 from the 37-key tree leaves keys 02..37, all in page 1, with
    // pages 3 and 2 freed. The file keeps its 4 slots, which the chain cases below count on.
    KeyIndex index;
    Create(index, "C.IDX", 2, false);
    InsertAscending(index, 1, 37, 2);
    Remove(index, NumberKey(1, 2), 1);
    CloseKeyIndex(index);
    return FileBytes("C.IDX");
  }
  // Checks C.IDX as an index of two-character keys; `duplicates` tells the check whether equal
  // keys are allowed.
  CheckedIndex Check(bool duplicates = false) { return CheckIndex("C.IDX", 2, duplicates); }
};

TEST_F(IndexCheckTest, SoundFilesPass) {
  FiftySix();
  const CheckedIndex tree = Check();
  EXPECT_TRUE(tree.Ok()) << tree.Report();
  // The header slot plus the tree's four pages.
  EXPECT_EQ(tree.check.slot_count, 5);
  EXPECT_EQ(tree.walk().height, 2);
  EXPECT_EQ(tree.walk().key_count, 56);
  EXPECT_EQ(tree.walk().page_count, 4);
  const std::vector<IndexItem>& items = tree.walk().items;
  ASSERT_EQ(items.size(), 56u);
  for (int i = 1; i <= 56; ++i) {
    EXPECT_EQ(items[i - 1].key, NumberKey(i, 2).Str());
    EXPECT_EQ(items[i - 1].record_number, i);
  }
  // Each item knows its page and when the walk read it: the root's first,
  // then each leaf's in turn.
  EXPECT_EQ(items[18].page, 3);
  // `reached` numbers the items in the order the walk read them. The root's two items take 0 and
  // 1, and leaf 1's 18 items take 2 to 19, so the first item of leaf 2 is 20.
  EXPECT_EQ(items[18].reached, 0u);
  EXPECT_EQ(items[37].reached, 1u);
  EXPECT_EQ(items[0].page, 1);
  EXPECT_EQ(items[0].reached, 2u);
  EXPECT_EQ(items[19].page, 2);
  EXPECT_EQ(items[19].reached, 20u);

  // The same file name is written again, so this check sees only the chained file.
  WithChain();
  const CheckedIndex chained = Check();
  EXPECT_TRUE(chained.Ok()) << chained.Report();
  EXPECT_EQ(chained.check.chain.slots, (std::vector<int32_t>{3, 2}));
  EXPECT_EQ(chained.walk().height, 1);
  EXPECT_EQ(chained.walk().key_count, 36);
  EXPECT_EQ(chained.walk().page_count, 1);
}

// With collect_items off, the list of items stays empty but key_count is still counted. The other
// default rules find nothing in a sound file.
TEST_F(IndexCheckTest, KeysAreCountedWhenNotCollected) {
  FiftySix();
  IndexRules rules;
  rules.collect_items = false;
  Findings findings;
  const IndexFileCheck check = CheckIndexFile(platform.files, "C.IDX", 2, rules, findings);
  EXPECT_TRUE(findings.empty());
  EXPECT_TRUE(check.walk.items.empty());
  EXPECT_EQ(check.walk.key_count, 56);
}

// The file is found whatever the case of its name. A file that is not there gives opened false and
// a finding rather than a failure.
TEST_F(IndexCheckTest, NamesAreCaseBlindAndAMissingFileIsAFinding) {
  FiftySix();
  EXPECT_TRUE(CheckIndex("c.idx", 2, false).Ok());
  const CheckedIndex missing = CheckIndex("NONE.IDX", 2, false);
  EXPECT_FALSE(missing.check.opened);
  EXPECT_NE(missing.Report().find("NONE.IDX: cannot be opened"), std::string::npos);
}

// Item 2 of page 1 gets the key of item 1, "01", under its own record 2:
// an index with duplicates holds both in order, one without must not.
TEST_F(IndexCheckTest, TheDuplicatesSettingDecidesOverEqualKeys) {
  // The file's bytes are set to the sound tree's and kept by reference, so the byte changed below
  // is what both checks read.
  Bytes& bytes = FileBytes("C.IDX") = FiftySix();
  // ItemKeyAt is the key's length byte, so +2 is its second character: item 2's "02" becomes "01".
  bytes[Layout.Item(1, 2) + ItemKeyAt + 2] = '1';
  const CheckedIndex with = Check(true);
  EXPECT_TRUE(with.Ok()) << with.Report();
  const CheckedIndex without = Check(false);
  EXPECT_NE(without.Report().find("C.IDX: page 1 item 2 (key \"01\" record 2) is not ordered after "
                                  "\"01\" record 1"),
            std::string::npos)
      << without.Report();
}

// regcheck does not look at the header slot's tail; the tests' check does.
TEST_F(IndexCheckTest, HeaderTailIsCheckedOnlyWhenAskedFor) {
  // The default IndexRules do not read the header slot's bytes past the header, but the fixture's
  // CheckIndex does, and it names byte 20.
  FileBytes("C.IDX") = FiftySix();
  FileBytes("C.IDX")[20] = 1;
  Findings findings;
  CheckIndexFile(platform.files, "C.IDX", 2, IndexRules{}, findings);
  EXPECT_TRUE(findings.empty());
  EXPECT_NE(Check().Report().find("C.IDX: header slot byte 20 is not zero"), std::string::npos);
}

struct BrokenCase {
  const char* name;
  bool with_chain;
  std::function<void(Bytes&)> breaks;
  const char* problem;  // a part of the text expected among the findings
};

// Lets gtest show a failing case by its name instead of dumping its fields.
void PrintTo(const BrokenCase& c, std::ostream* os) {
  *os << c.name;
}

// Swaps only the length byte and the two characters of two items' keys, leaving their record
// numbers and children in place. In OrderInAPage, item 3 then holds "04" under record 3 and item 4
// holds "03" under record 4.
void SwapKeys(Bytes& b, int32_t page, int i, int j) {
  for (int c = 0; c < 3; ++c)
    std::swap(b[Layout.Item(page, i) + ItemKeyAt + c], b[Layout.Item(page, j) + ItemKeyAt + c]);
}

// Rewrites only the deleted chain's first slot and length in the header; the other fields are
// decoded and written back unchanged.
void SetHeader(Bytes& b, int32_t first_free, int32_t free_count) {
  RecordFileHeader header = DecodeRecordFileHeader(b.data());
  header.first_free = first_free;
  header.free_count = free_count;
  EncodeRecordFileHeader(header, b.data());
}

// Each case breaks one rule in a sound file. PageReachedTwice and SlotNeitherLiveNorFree make the
// same change, and each looks for one of its two findings. PartialSlot's figure is 5 slots of 401
// bytes, 2005, plus 7.
const BrokenCase Broken[] = {
    {"OrderInAPage", false, [](Bytes& b) { SwapKeys(b, 1, 3, 4); },
     "page 1 item 4 (key \"03\" record 4) is not ordered after \"04\" record 3"},
    {"OrderAcrossASubtree", false, [](Bytes& b) { b[Layout.Item(3, 1) + ItemKeyAt + 2] = '5'; },
     "page 1 item 16 (key \"16\" record 16) is not ordered before \"15\" record 19"},
    {"TooFewItems", false, [](Bytes& b) { b[Layout.Page(2) + PageItemCountAt] = 17; },
     "page 2 holds 17 items, fewer than 18"},
    {"TooManyItems", false, [](Bytes& b) { b[Layout.Page(2) + PageItemCountAt] = 37; },
     "page 2 holds 37 items (1 to 36 allowed)"},
    {"LeafWithAChild", false, [](Bytes& b) { PutInt32(b, Layout.Item(1, 1) + ItemChildPageAt, 2); },
     "page 1 item 1 child is 2 in a leaf"},
    {"InnerPageWithoutAChild", false,
     [](Bytes& b) { PutInt32(b, Layout.Item(3, 1) + ItemChildPageAt, 0); },
     "page 3 item 1 child is page 0, which the file does not hold"},
    {"KeyTooLong", false, [](Bytes& b) { b[Layout.Item(4, 5) + ItemKeyAt] = 3; },
     "page 4 item 5 has a key length of 3 (at most 2)"},
    {"PageReachedTwice", false,
     [](Bytes& b) { PutInt32(b, Layout.Item(3, 2) + ItemChildPageAt, 2); },
     "page 3 item 2 child is page 2, which the tree already reached"},
    {"SlotNeitherLiveNorFree", false,
     [](Bytes& b) { PutInt32(b, Layout.Item(3, 2) + ItemChildPageAt, 2); },
     "page 4 is neither in the tree nor on the deleted chain"},
    {"ChildOutsideTheFile", false,
     [](Bytes& b) { PutInt32(b, Layout.Item(3, 2) + ItemChildPageAt, 9); },
     "page 3 item 2 child is page 9, which the file does not hold"},
    {"RootOutsideTheFile", false, [](Bytes& b) { PutInt32(b, HeaderRootPageAt, 5); },
     "header root_page 5 names no page of the file (5 slots)"},
    {"WrongSlotLength", false, [](Bytes& b) { b[HeaderRecordLengthAt] = 0x92; },
     "header record_length is 402, should be 401"},
    {"FreeCountWithoutAChain", false, [](Bytes& b) { SetHeader(b, -1, 1); },
     "header free_count is 1, but the deleted chain holds 0 slots"},
    {"PartialSlot", false, [](Bytes& b) { b.resize(b.size() + 7, 0); },
     "2012 bytes is not a whole number of 401-byte slots (7 bytes"},
    {"ChainLinkOutOfRange", true, [](Bytes& b) { PutInt32(b, Layout.Page(3), 9); },
     "deleted chain: link of slot 3 is 9, which names no slot of the file (4 slots)"},
    {"ChainLoop", true, [](Bytes& b) { PutInt32(b, Layout.Page(2), 3); },
     "deleted chain: link of slot 2 leads back to slot 3 (a cycle)"},
    {"RootOnTheChain", true,
     [](Bytes& b) {
       // The chain 3, 2 now leads on to slot 1, the root, and ends there.
       PutInt32(b, Layout.Page(2), 1);
       PutInt32(b, Layout.Page(1), -1);
     },
     "the root page is page 1, which is on the deleted chain"},
    {"LivePageOnTheChain", false,
     [](Bytes& b) {
       // Page 4, still a live leaf under root item 2, is made the chain's only slot.
       SetHeader(b, 4, 1);
       PutInt32(b, Layout.Page(4), -1);
     },
     "page 3 item 2 child is page 4, which is on the deleted chain"},
    {"HeaderTail", false, [](Bytes& b) { b[RecordFileHeaderSize] = 0x20; },
     "header slot byte 14 is not zero"},
};

class BrokenIndexTest : public IndexCheckTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenIndexTest, IsReported) {
  // The builder writes the file; the returned copy is broken and then put back as C.IDX before the
  // check.
  Bytes bytes = GetParam().with_chain ? WithChain() : FiftySix();
  GetParam().breaks(bytes);
  FileBytes("C.IDX") = bytes;
  const CheckedIndex tree = Check();
  EXPECT_NE(tree.Report().find(std::string("C.IDX: ") + GetParam().problem), std::string::npos)
      << tree.Report();
}

// Each case's name becomes its test's name, so the names in Broken must stay unique.
INSTANTIATE_TEST_SUITE_P(Kinds, BrokenIndexTest, ::testing::ValuesIn(Broken),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace regform
