// The tree checker itself: silent on sound files, and naming each kind of
// broken rule in crafted ones, so that the other tests can trust it.
#include "tests/support/tree_checker.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "tests/engine/key_index_fixture.h"

namespace regform {
namespace {

// Item(page, i) gives the byte offset of item i in a page; the crafted breaks rely on an item's
// child link starting at +4 and its key length byte at +8.
constexpr PageLayout Layout{2};

// Keys 01..56: root page 3 [19 -> 2, 38 -> 4], leftmost child 1; leaves
// 1 (01..18), 2 (20..37), 4 (39..56).
class TreeCheckerTest : public IndexFixture {
 protected:
  Bytes FiftySix() {
    KeyIndex index;
    Create(index, "C.IDX", 2, false);
    InsertAscending(index, 1, 56, 2);
    CloseKeyIndex(index);
    return FileBytes("C.IDX");
  }
  // Keys 02..37 in page 1 (the root); pages 3 and 2 on the chain, in that order.
  Bytes WithChain() {
    KeyIndex index;
    Create(index, "C.IDX", 2, false);
    InsertAscending(index, 1, 37, 2);
    // Removing key 01 leaves 36 keys, which fit in page 1 alone, so pages 3 and 2 go onto the
    // deleted chain.
    Remove(index, NumberKey(1, 2), 1);
    CloseKeyIndex(index);
    return FileBytes("C.IDX");
  }
};

TEST_F(TreeCheckerTest, SoundFilesPass) {
  const TreeCheck tree = CheckIndexBytes(FiftySix(), 2, false);
  EXPECT_TRUE(tree.Ok()) << tree.Report();
  EXPECT_EQ(tree.height, 2);
  EXPECT_EQ(tree.key_count, 56);
  EXPECT_EQ(tree.page_count, 4);
  ASSERT_EQ(tree.keys.size(), 56u);
  for (int i = 1; i <= 56; ++i) {
    EXPECT_EQ(tree.keys[i - 1], (CheckedKey{NumberKey(i, 2).Str(), i}));
  }
  // Pages on the deleted chain count neither as live pages nor toward the height, so the chained
  // file reports one page.
  const TreeCheck chained = CheckIndexBytes(WithChain(), 2, false);
  EXPECT_TRUE(chained.Ok()) << chained.Report();
  EXPECT_EQ(chained.height, 1);
  EXPECT_EQ(chained.key_count, 36);
  EXPECT_EQ(chained.page_count, 1);
}

TEST_F(TreeCheckerTest, ReadsThroughTheFileSystem) {
  FiftySix();
  // The lowercase name still reaches the file written as C.IDX; a name with no file must fail the
  // check instead of passing as empty.
  const TreeCheck tree = CheckIndexFile(platform.files, "c.idx", 2, false);
  EXPECT_TRUE(tree.Ok()) << tree.Report();
  EXPECT_EQ(tree.key_count, 56);
  EXPECT_FALSE(CheckIndexFile(platform.files, "NONE.IDX", 2, false).Ok());
}

struct BrokenCase {
  const char* name;
  bool with_chain;
  std::function<void(Bytes&)> breaks;
  const char* problem;  // a part of the text expected among the problems
};

// Makes gtest print a case by its name rather than dumping the bytes of its std::function.
void PrintTo(const BrokenCase& c, std::ostream* os) {
  *os << c.name;
}

// Swaps three bytes, the key length byte and both key characters, so the two items trade whole
// keys.
void SwapKeys(Bytes& b, int32_t page, int i, int j) {
  for (int c = 0; c < 3; ++c)
    std::swap(b[Layout.Item(page, i) + 8 + c], b[Layout.Item(page, j) + 8 + c]);
}

// Each break is tied to the sound layout described above; for example, root item 1's key 19
// becomes 15, so leaf 1's keys 16..18 are no longer below it.
const BrokenCase Broken[] = {
    {"OrderInAPage", false, [](Bytes& b) { SwapKeys(b, 1, 3, 4); }, "is not after"},
    {"OrderAcrossASubtree", false, [](Bytes& b) { b[Layout.Item(3, 1) + 10] = '5'; },
     "is not before"},
    {"TooFewItems", false, [](Bytes& b) { b[Layout.Page(2)] = 17; }, "holds 17 items"},
    {"TooManyItems", false, [](Bytes& b) { b[Layout.Page(2)] = 37; }, "holds 37 items"},
    {"MixedChildren", false, [](Bytes& b) { PutInt32(b, Layout.Item(1, 1) + 4, 2); }, "mixes"},
    {"KeyTooLong", false, [](Bytes& b) { b[Layout.Item(4, 5) + 8] = 3; }, "key length 3"},
    {"PageReachedTwice", false, [](Bytes& b) { PutInt32(b, Layout.Item(3, 2) + 4, 2); },
     "reached twice"},
    {"SlotNeitherLiveNorFree", false, [](Bytes& b) { PutInt32(b, Layout.Item(3, 2) + 4, 2); },
     "neither a live page"},
    {"ChildOutsideTheFile", false, [](Bytes& b) { PutInt32(b, Layout.Item(3, 2) + 4, 9); },
     "outside the file"},
    {"RootOutsideTheFile", false, [](Bytes& b) { PutInt32(b, 8, 5); }, "root 5"},
    {"WrongSlotLength", false, [](Bytes& b) { b[12] = 0x92; }, "record_length"},
    {"FreeCountWithoutAChain", false, [](Bytes& b) { PutInt32(b, 4, 1); }, "free_count"},
    {"ChainLinkOutOfRange", true, [](Bytes& b) { PutInt32(b, Layout.Page(3), 9); }, "outside 1..3"},
    {"ChainLoop", true, [](Bytes& b) { PutInt32(b, Layout.Page(2), 3); }, "loops"},
    {"LivePageOnTheChain", true, [](Bytes& b) { PutInt32(b, Layout.Page(2), 1); },
     "on the deleted chain"},
};

class BrokenTreeTest : public TreeCheckerTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenTreeTest, IsReported) {
  // Each case starts from a sound file and applies exactly one break.
  Bytes bytes = GetParam().with_chain ? WithChain() : FiftySix();
  GetParam().breaks(bytes);
  const TreeCheck tree = CheckIndexBytes(bytes, 2, false);
  EXPECT_NE(tree.Report().find(GetParam().problem), std::string::npos) << tree.Report();
}

INSTANTIATE_TEST_SUITE_P(Kinds, BrokenTreeTest, ::testing::ValuesIn(Broken),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) {
                           // Uses the case name as the test name.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace regform
