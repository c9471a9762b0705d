// Insertion and deletion: the exact pages that splits, borrowing, merging and
// root changes leave in the flushed file, and the outcomes of refused calls.
#include "engine/key_update.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/key_search.h"
#include "tests/engine/key_index_fixture.h"

namespace regform {
namespace {

struct ExpectedItem {
  std::string key;
  int32_t record;
  int32_t child;
};

// Items for the keys first, first + step, ... last (zero-padded to width),
// with record = the number and child 0.
std::vector<ExpectedItem> Keys(int first, int last, int step, int width) {
  std::vector<ExpectedItem> items;
  for (int v = first; v <= last; v += step) items.push_back({NumberKey(v, width).Str(), v, 0});
  return items;
}

std::vector<ExpectedItem> Join(std::vector<ExpectedItem> a, const std::vector<ExpectedItem>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class UpdateTest : public IndexFixture {
 protected:
  const Bytes& Flushed() {
    FlushKeyIndex(index);
    return FileBytes(name);
  }

  // The significant bytes of page n: count, leftmost child, and each item's
  // record number, child, length byte and key characters.
  void ExpectPage(int32_t n, int32_t leftmost, const std::vector<ExpectedItem>& items) {
    SCOPED_TRACE("page " + std::to_string(n));
    const Bytes& bytes = FileBytes(name);
    const IndexFileLayout layout{index.key_length};
    ASSERT_GE(bytes.size(), layout.Page(n + 1));
    const uint8_t* page = &bytes[layout.Page(n)];
    EXPECT_EQ(DecodeItemCount(page), static_cast<int>(items.size()));
    EXPECT_EQ(DecodeLeftmostChild(page), leftmost);
    for (size_t i = 0; i < items.size(); ++i) {
      const FileItem item = DecodeFileItem(page, index.key_length, static_cast<int>(i + 1));
      const std::string key(reinterpret_cast<const char*>(item.key + 1), item.key[0]);
      EXPECT_EQ(key, items[i].key) << "item " << i + 1;
      EXPECT_EQ(item.record_number, items[i].record) << "item " << i + 1;
      EXPECT_EQ(item.child_page, items[i].child) << "item " << i + 1;
    }
  }

  void ExpectHeader(int32_t first_free, int32_t free_count, int32_t root, size_t slots) {
    const Bytes& bytes = FileBytes(name);
    EXPECT_EQ(bytes.size(), slots * PageSlotLength(index.key_length));
    const RecordFileHeader header = HeaderOf(bytes);
    EXPECT_EQ(header.first_free, first_free);
    EXPECT_EQ(header.free_count, free_count);
    EXPECT_EQ(header.root_page, root);
  }

  // The keys 01 to 37 after the first split, flushed: 01..18 in page 1,
  // 20..37 in page 2, and 19 above them in the root, page 3.
  void ExpectFirstSplit() {
    Flushed();
    ExpectHeader(-1, 0, 3, 4);
    ExpectPage(1, 0, Keys(1, 18, 1, 2));
    ExpectPage(2, 0, Keys(20, 37, 1, 2));
    ExpectPage(3, 1, {{"19", 19, 2}});
  }

  // The chain link of deleted page n.
  int32_t LinkOf(int32_t n) {
    return DecodeChainLink(&FileBytes(name)[IndexFileLayout{index.key_length}.Page(n)]);
  }

  void ExpectSoundTree() {
    Flushed();
    const CheckedIndex check = CheckIndex(name, index.key_length, index.allow_duplicates);
    EXPECT_TRUE(check.Ok()) << check.Report();
  }

  // Multiples of 10 from 10 to 10 * count, key width 3, record = value.
  void BuildTens(int count) {
    Create(index, name, 3, false);
    for (int i = 1; i <= count; ++i) {
      ASSERT_NO_FATAL_FAILURE(Insert(index, NumberKey(10 * i, 3), 10 * i));
    }
  }

  const char* name = "U.IDX";
  KeyIndex index;
};

TEST_F(UpdateTest, FirstInsertMakesPageOneARootLeaf) {
  Create(index, name, 2, false);
  ASSERT_NO_FATAL_FAILURE(Insert(index, MakeKey("AB"), 42));
  EXPECT_EQ(index.root, 1);
  Flushed();
  ExpectHeader(-1, 0, 1, 2);
  ExpectPage(1, 0, {{"AB", 42, 0}});
}

TEST_F(UpdateTest, ThirtySevenAscendingKeysSplitIntoThreePages) {
  Create(index, name, 2, false);
  ASSERT_NO_FATAL_FAILURE(InsertAscending(index, 1, 37, 2));
  ExpectFirstSplit();
  ExpectSoundTree();
}

// Every place of the new item in a full page: 37 keys in key order are split
// 18, 1, 18 whichever key came last.
TEST_F(UpdateTest, SplitKeepsKeyOrderForEveryPlaceOfTheNewItem) {
  for (int last = 1; last <= 37; ++last) {
    SCOPED_TRACE("last key " + std::to_string(last));
    Create(index, name, 2, false);
    for (int v = 1; v <= 37; ++v) {
      if (v != last) {
        ASSERT_NO_FATAL_FAILURE(Insert(index, NumberKey(v, 2), v));
      }
    }
    ASSERT_NO_FATAL_FAILURE(Insert(index, NumberKey(last, 2), last));
    ExpectFirstSplit();
    CloseKeyIndex(index);
  }
}

TEST_F(UpdateTest, RemovingTheOnlyKeyEmptiesTheIndexAndFreesPageOne) {
  Create(index, name, 2, false);
  ASSERT_NO_FATAL_FAILURE(Insert(index, MakeKey("AB"), 1));
  ASSERT_NO_FATAL_FAILURE(Remove(index, MakeKey("AB"), 1));
  EXPECT_EQ(index.root, 0);
  Flushed();
  ExpectHeader(1, 1, 0, 2);
  EXPECT_EQ(LinkOf(1), -1);
  ASSERT_NO_FATAL_FAILURE(Insert(index, MakeKey("CD"), 2));
  EXPECT_EQ(index.root, 1);
  Flushed();
  ExpectHeader(-1, 0, 1, 2);
  ExpectPage(1, 0, {{"CD", 2, 0}});
}

TEST_F(UpdateTest, MergeOfTwoLeavesCollapsesTheRoot) {
  Create(index, name, 2, false);
  ASSERT_NO_FATAL_FAILURE(InsertAscending(index, 1, 37, 2));
  ASSERT_NO_FATAL_FAILURE(Remove(index, NumberKey(1, 2), 1));
  EXPECT_EQ(index.root, 1);
  Flushed();
  // Page 2 was freed by the merge, then page 3 by the collapse.
  ExpectHeader(3, 2, 1, 4);
  EXPECT_EQ(LinkOf(3), 2);
  EXPECT_EQ(LinkOf(2), -1);
  ExpectPage(1, 0, Keys(2, 37, 1, 2));
  ExpectSoundTree();
}

TEST_F(UpdateTest, MergeWithTheRightNeighbourPutsItsSlotOnTheChain) {
  // Root [190, 380]; leaves 1: 10..180, 2: 200..370, 4: 390..560.
  ASSERT_NO_FATAL_FAILURE(BuildTens(56));
  Flushed();
  ExpectPage(3, 1, {{"190", 190, 2}, {"380", 380, 4}});
  ASSERT_NO_FATAL_FAILURE(Remove(index, NumberKey(10, 3), 10));
  Flushed();
  ExpectHeader(2, 1, 3, 5);
  ExpectPage(3, 1, {{"380", 380, 4}});
  ExpectPage(1, 0, Join(Join(Keys(20, 180, 10, 3), {{"190", 190, 0}}), Keys(200, 370, 10, 3)));
  ExpectSoundTree();
}

TEST_F(UpdateTest, BorrowsOneFromARightNeighbourOfTwenty) {
  ASSERT_NO_FATAL_FAILURE(BuildTens(39));  // root [190]; leaves 1: 10..180, 2: 200..390 (20 items)
  ASSERT_NO_FATAL_FAILURE(Remove(index, NumberKey(10, 3), 10));
  Flushed();
  ExpectHeader(-1, 0, 3, 4);
  ExpectPage(3, 1, {{"200", 200, 2}});
  ExpectPage(1, 0, Keys(20, 190, 10, 3));   // 18 items
  ExpectPage(2, 0, Keys(210, 390, 10, 3));  // 19 items
  ExpectSoundTree();
}

// The right neighbour comes first for every child but the last, even when
// the left one has as much to lend.
TEST_F(UpdateTest, MiddleChildBorrowsFromItsRightNeighbour) {
  // Root [190, 380]; leaves 1: 10..180, 2: 200..370, 4: 390..560; then
  // pages 1 and 4 hold 20 each.
  ASSERT_NO_FATAL_FAILURE(BuildTens(56));
  for (int v : {11, 12, 391, 392}) ASSERT_NO_FATAL_FAILURE(Insert(index, NumberKey(v, 3), v));
  ASSERT_NO_FATAL_FAILURE(Remove(index, NumberKey(200, 3), 200));
  Flushed();
  ExpectHeader(-1, 0, 3, 5);
  ExpectPage(3, 1, {{"190", 190, 2}, {"390", 390, 4}});
  ExpectPage(1, 0, Join(Keys(10, 12, 1, 3), Keys(20, 180, 10, 3)));     // 20 items, unchanged
  ExpectPage(2, 0, Keys(210, 380, 10, 3));                              // 18 items
  ExpectPage(4, 0, Join(Keys(391, 392, 1, 3), Keys(400, 560, 10, 3)));  // 19 items
  ExpectSoundTree();
}

// A refill takes the parent, then the child, then the neighbour. After a
// flush no buffer holds a page of the index, so every first fetch of the
// remove takes the least recently used buffer.
TEST_F(UpdateTest, RefillUsesTheParentThenTheChildThenTheNeighbour) {
  ASSERT_NO_FATAL_FAILURE(BuildTens(39));  // root 3 [190]; leaves 1: 10..180, 2: 200..390
  Flushed();
  const uint16_t* order = Engine().buffer_use_order;
  const std::vector<int> before(order, order + PageBufferCount);
  ASSERT_NO_FATAL_FAILURE(Remove(index, NumberKey(10, 3), 10));  // leaf 1 borrows from leaf 2
  // The descent reads root 3 and leaf 1 into the two least recent buffers;
  // the refill uses them again in that order and reads leaf 2 into the third.
  std::vector<int> expected(before.begin() + 3, before.end());
  expected.insert(expected.end(), {before[0], before[1], before[2]});
  EXPECT_EQ(std::vector<int>(order, order + PageBufferCount), expected);
  EXPECT_EQ(Engine().page_buffers[before[0] - 1].page_number, 3);
  EXPECT_EQ(Engine().page_buffers[before[1] - 1].page_number, 1);
  EXPECT_EQ(Engine().page_buffers[before[2] - 1].page_number, 2);
}

TEST_F(UpdateTest, LastChildBorrowsTwoFromALeftNeighbourOfTwentyTwo) {
  ASSERT_NO_FATAL_FAILURE(BuildTens(37));  // root [190]; leaves 1: 10..180, 2: 200..370
  for (int v = 11; v <= 14; ++v) {
    ASSERT_NO_FATAL_FAILURE(Insert(index, NumberKey(v, 3), v));  // page 1 holds 22
  }
  ASSERT_NO_FATAL_FAILURE(Remove(index, NumberKey(200, 3), 200));
  Flushed();
  ExpectHeader(-1, 0, 3, 4);
  ExpectPage(3, 1, {{"170", 170, 2}});
  ExpectPage(1, 0, Join(Keys(10, 14, 1, 3), Keys(20, 160, 10, 3)));                   // 20 items
  ExpectPage(2, 0, Join({{"180", 180, 0}, {"190", 190, 0}}, Keys(210, 370, 10, 3)));  // 19
  ExpectSoundTree();
}

TEST_F(UpdateTest, LastChildMergesIntoALeftNeighbourOfEighteen) {
  ASSERT_NO_FATAL_FAILURE(BuildTens(37));
  ASSERT_NO_FATAL_FAILURE(Remove(index, NumberKey(370, 3), 370));
  Flushed();
  ExpectHeader(3, 2, 1, 4);
  ExpectPage(1, 0, Keys(10, 360, 10, 3));
  ExpectSoundTree();
}

TEST_F(UpdateTest, InnerKeyIsReplacedByItsPredecessorWhichKeepsTheChildLink) {
  ASSERT_NO_FATAL_FAILURE(BuildTens(56));
  // Page 2 holds 19: no refill after the removal.
  ASSERT_NO_FATAL_FAILURE(Insert(index, NumberKey(205, 3), 205));
  ASSERT_NO_FATAL_FAILURE(Remove(index, NumberKey(380, 3), 380));
  Flushed();
  ExpectHeader(-1, 0, 3, 5);
  ExpectPage(3, 1, {{"190", 190, 2}, {"370", 370, 4}});
  ExpectPage(2, 0, Join({{"200", 200, 0}, {"205", 205, 0}}, Keys(210, 360, 10, 3)));
  ExpectSoundTree();
}

TEST_F(UpdateTest, RefusedInsertChangesNothing) {
  struct Case {
    bool duplicates;
    RecordNumber again;
  };
  for (const Case c : {Case{false, 5}, Case{false, 6}, Case{true, 5}}) {
    SCOPED_TRACE(c.duplicates ? "duplicates" : "unique");
    Create(index, name, 2, c.duplicates);
    ASSERT_NO_FATAL_FAILURE(InsertAscending(index, 1, 40, 2));
    const Bytes before = Flushed();
    Key key = NumberKey(5, 2);
    RecordNumber record = c.again;
    InsertKey(index, record, key.Raw());
    EXPECT_FALSE(LastOpOk());
    EXPECT_EQ(Flushed(), before);
    CloseKeyIndex(index);
  }
}

TEST_F(UpdateTest, DuplicatesAddTheSameKeyUnderAnotherRecord) {
  Create(index, name, 2, true);
  ASSERT_NO_FATAL_FAILURE(Insert(index, MakeKey("AB"), 5));
  ASSERT_NO_FATAL_FAILURE(Insert(index, MakeKey("AB"), 6));
  Flushed();
  ExpectPage(1, 0, {{"AB", 5, 0}, {"AB", 6, 0}});
}

TEST_F(UpdateTest, RemoveWithAWrongRecordNumber) {
  struct Case {
    bool duplicates;
    bool removed;
    RecordNumber record_after;
  };
  for (const Case c : {Case{false, true, 5}, Case{true, false, 9}}) {
    SCOPED_TRACE(c.duplicates ? "duplicates" : "unique");
    Create(index, name, 2, c.duplicates);
    ASSERT_NO_FATAL_FAILURE(Insert(index, MakeKey("AA"), 1));
    ASSERT_NO_FATAL_FAILURE(Insert(index, MakeKey("AB"), 5));
    const Bytes before = Flushed();
    Key key = MakeKey("AB");
    RecordNumber record = 9;
    RemoveKey(index, record, key.Raw());
    EXPECT_EQ(LastOpOk(), c.removed);
    EXPECT_EQ(record, c.record_after);
    if (c.removed) {
      Flushed();
      ExpectPage(1, 0, {{"AA", 1, 0}});
    } else {
      EXPECT_EQ(Flushed(), before);
    }
    CloseKeyIndex(index);
  }
}

TEST_F(UpdateTest, RemovingAMissingKeyChangesNothing) {
  Create(index, name, 2, false);
  ASSERT_NO_FATAL_FAILURE(InsertAscending(index, 1, 40, 2));
  const Bytes before = Flushed();
  Key key = MakeKey("99");
  RecordNumber record = 3;
  RemoveKey(index, record, key.Raw());
  EXPECT_FALSE(LastOpOk());
  EXPECT_EQ(record, 3);
  EXPECT_EQ(Flushed(), before);
}

TEST_F(UpdateTest, KeyVariableIsShortenedInPlace) {
  Create(index, name, 2, false);
  Key key = MakeKey("0123");
  RecordNumber record = 1;
  InsertKey(index, record, key.Raw());
  EXPECT_TRUE(LastOpOk());
  EXPECT_EQ(key.Str(), "01");
  key = MakeKey("0199");
  RemoveKey(index, record, key.Raw());
  EXPECT_TRUE(LastOpOk());
  EXPECT_EQ(key.Str(), "01");
  EXPECT_EQ(index.root, 0);
}

TEST_F(UpdateTest, ChangesClearThePosition) {
  Create(index, name, 2, false);
  ASSERT_NO_FATAL_FAILURE(InsertAscending(index, 1, 50, 2));
  for (int step = 0; step < 2; ++step) {
    Key key = NumberKey(30, 2);
    RecordNumber record = 0;
    FindExactKey(index, record, key.Raw());
    ASSERT_GT(index.path_depth, 0);
    key = NumberKey(60, 2);
    record = 60;
    if (step == 0) {
      InsertKey(index, record, key.Raw());
    } else {
      RemoveKey(index, record, key.Raw());
    }
    EXPECT_EQ(index.path_depth, 0);
    StepNextKey(index, record, key.Raw());
    EXPECT_EQ(key.Str(), "01");
  }
}

}  // namespace
}  // namespace regform
