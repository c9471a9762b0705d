// Key order, exact and nearest lookups, and stepping in both directions,
// including the position each lookup leaves behind and wrap-around.
#include "engine/key_search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/internal/tree_search.h"
#include "tests/engine/key_index_fixture.h"

namespace regform {
namespace {

// One ordering check: two keys with their record numbers, whether duplicates are allowed, and the
// sign CompareKeys must give for a against b.
struct OrderCase {
  const char* name;
  std::string a;
  std::string b;
  RecordNumber a_record;
  RecordNumber b_record;
  bool duplicates;
  int sign;
};

// Reduces any comparison result to -1, 0 or 1, so the test does not depend on the size CompareKeys
// returns; for example, 5 gives 1 - 0 = 1 and -3 gives 0 - 1 = -1.
int Sign(int value) {
  return (value > 0) - (value < 0);
}

TEST(CompareKeysTest, OrdersByUnsignedBytesThenLengthThenRecord) {
  // Records decide only when duplicates are allowed and the keys are equal. The INT32 pair checks
  // the order without an overflow from subtracting the records.
  const OrderCase cases[] = {
      {"B after AZ", "B", "AZ", 1, 1, false, 1},
      {"shorter first", "A", "A ", 1, 1, false, -1},
      {"byte above 127 after ASCII", "\x82", "z", 1, 1, false, 1},
      {"byte 255 after 128", "\xff", "\x80", 1, 1, false, 1},
      {"equal without duplicates ignores records", "AB", "AB", 9, 3, false, 0},
      {"equal keys by record", "AB", "AB", 3, 7, true, -1},
      {"record above 65535 after a small one", "AB", "AB", 65539, 4, true, 1},
      {"extreme records without overflow", "K", "K", INT32_MIN, INT32_MAX, true, -1},
      {"extreme records reversed", "K", "K", INT32_MAX, INT32_MIN, true, 1},
      {"same key and record", "K", "K", 12, 12, true, 0},
      {"empty key first", "", "\x01", 1, 1, true, -1},
      {"key decides before record", "AA", "AB", 100, 1, true, -1},
      // Keys are compared eight bytes at a time: differences in every place
      // of the first words, across their border and in the tail after them.
      {"first byte of a word decides over the last", "Harbor A", "Gzzzzzzz", 1, 1, false, 1},
      {"eighth byte", "HarborAB", "HarborAC", 1, 1, false, -1},
      {"ninth byte", "Harbor Ledger", "Harbor Lz", 1, 1, false, -1},
      {"byte above 127 in a word", "Silver \x90 Maps", "Silver z Maps", 1, 1, false, 1},
      {"byte above 127 in the tail", "Silver Harbor Ledger No. \xe9", "Silver Harbor Ledger No. z",
       1, 1, false, 1},
      {"equal words, shorter first", "Silver Harbor Ledger", "Silver Harbor Ledger ", 1, 1, false,
       -1},
      {"57 equal bytes, then the record", std::string(57, 'Q'), std::string(57, 'Q'), 5, 4, true,
       1},
  };
  for (const OrderCase& c : cases) {
    const Key a = MakeKey(c.a);
    const Key b = MakeKey(c.b);
    // Each case is also run with both sides swapped, which must negate the sign, so a comparison
    // that is not antisymmetric is caught.
    EXPECT_EQ(Sign(CompareKeys(a.Raw(), b.Raw(), c.a_record, c.b_record, c.duplicates)), c.sign)
        << c.name;
    EXPECT_EQ(Sign(CompareKeys(b.Raw(), a.Raw(), c.b_record, c.a_record, c.duplicates)), -c.sign)
        << c.name << " (reversed)";
  }
}

TEST(SearchInPageTest, FindsOrCountsTheItemsBefore) {
  // A hand-built page of four one-character keys in order, without a tree or file behind it.
  IndexPage page{};
  const char* keys[] = {"B", "D", "F", "H"};
  page.item_count = 4;
  for (int i = 0; i < 4; ++i) {
    // The first byte of each key is 1, its length, and the letter follows.
    page.items[i].key[0] = 1;
    page.items[i].key[1] = static_cast<uint8_t>(keys[i][0]);
    page.items[i].record_number = i + 1;
  }
  struct Case {
    const char* key;
    bool found;
    int k_or_r;
  };
  const Case cases[] = {{"A", false, 0}, {"B", true, 1},  {"C", false, 1}, {"F", true, 3},
                        {"H", true, 4},  {"I", false, 4}, {"", false, 0}};
  for (const Case& c : cases) {
    const Key key = MakeKey(c.key);
    // Record 0 and no duplicates, so only the keys decide.
    const PageSearch search = SearchInPage(&page, key.Raw(), 0, false);
    EXPECT_EQ(search.found, c.found) << c.key;
    // A found key reports its 1-based place k, for example "F" gives 3. A missing one reports r,
    // the count of smaller items: "C" gives 1, and "" or "A" gives 0.
    EXPECT_EQ(c.found ? search.k : search.r, c.k_or_r) << c.key;
    if (c.found) {
      // On a hit, r is the count of items before k.
      EXPECT_EQ(search.r, search.k - 1) << c.key;
    }
  }
}

// An index of key length 3 holding "010", "020", ... with record = value.
class SearchTest : public IndexFixture {
 protected:
  // Item i gets key NumberKey(10 * i, 3) and record 10 * i, so Build(37) holds 010 to 370.
  void Build(int count, bool duplicates = false, int key_length = 3) {
    Create(index, "S.IDX", key_length, duplicates);
    for (int i = 1; i <= count; ++i) {
      ASSERT_NO_FATAL_FAILURE(Insert(index, NumberKey(10 * i, 3), 10 * i));
    }
  }
  // Steps and returns "key/record", or "none" when LastOpOk is false.
  std::string Next() { return Step(true); }
  std::string Prev() { return Step(false); }
  std::string Step(bool forward) {
    // Marker values: a failed step must leave them as they are, so any write to them shows.
    Key key = MakeKey("???");
    RecordNumber record = -5;
    if (forward) {
      StepNextKey(index, record, key.Raw());
    } else {
      StepPrevKey(index, record, key.Raw());
    }
    if (!LastOpOk()) {
      EXPECT_EQ(key.Str(), "???");
      EXPECT_EQ(record, -5);
      // A failed step clears the position. The next step then starts again from the other end,
      // which is the wrap-around tested below.
      EXPECT_EQ(index.path_depth, 0);
      return "none";
    }
    return key.Str() + "/" + std::to_string(record);
  }
  // Looks `sought` up and returns "key/record" as the caller's variables hold
  // them afterwards, with "failed " in front when LastOpOk is false.
  std::string Lookup(void (*lookup)(KeyIndex&, RecordNumber&, uint8_t*),
                     const std::string& sought) {
    Key key = MakeKey(sought);
    // Starts at 0, so a failed lookup that leaves the record alone shows "/0".
    RecordNumber record = 0;
    lookup(index, record, key.Raw());
    return (LastOpOk() ? "" : "failed ") + key.Str() + "/" + std::to_string(record);
  }
  KeyIndex index;
};

TEST_F(SearchTest, EmptyIndexFailsEveryLookupAndStep) {
  Create(index, "E.IDX", 2, false);
  Key key = MakeKey("AB");
  RecordNumber record = 4;
  // All four operations share one signature, so one loop checks that each fails on an empty index
  // and leaves the variables and the position alone.
  for (auto op : {FindExactKey, FindNearestKey, StepNextKey, StepPrevKey}) {
    op(index, record, key.Raw());
    EXPECT_FALSE(LastOpOk());
    EXPECT_EQ(index.path_depth, 0);
    EXPECT_EQ(key.Str(), "AB");
    EXPECT_EQ(record, 4);
  }
}

TEST_F(SearchTest, LongKeyIsShortenedInTheCallersVariable) {
  Create(index, "T.IDX", 2, false);
  ASSERT_NO_FATAL_FAILURE(Insert(index, MakeKey("01"), 1));
  ASSERT_NO_FATAL_FAILURE(Insert(index, MakeKey("02"), 2));
  // With key length 2, the sought "0123" is cut to "01" in the caller's variable, which is then
  // found.
  EXPECT_EQ(Lookup(FindExactKey, "0123"), "01/1");
}

TEST_F(SearchTest, ExactFindWithoutDuplicatesThenStepsOn) {
  ASSERT_NO_FATAL_FAILURE(Build(37));  // "190" sits in the root, the others in two leaves
  struct Case {
    int value;
    std::string next;
    std::string prev;
  };
  // These cases cross the borders between the leaves and the root key: 180 ends leaf one and steps
  // to 190 in the root, and 190 steps on to 200, which starts the next leaf. The ends, 10 and 370,
  // have no neighbour.
  const Case cases[] = {{50, "060/60", "040/40"},    {190, "200/200", "180/180"},
                        {180, "190/190", "170/170"}, {200, "210/210", "190/190"},
                        {10, "020/20", "none"},      {370, "none", "360/360"}};
  for (const Case& c : cases) {
    for (bool forward : {true, false}) {
      Key key = NumberKey(c.value, 3);
      RecordNumber record = 0;
      FindExactKey(index, record, key.Raw());
      ASSERT_TRUE(LastOpOk()) << c.value;
      EXPECT_EQ(record, c.value);
      EXPECT_EQ(key.Str(), NumberKey(c.value, 3).Str());
      EXPECT_EQ(Step(forward), forward ? c.next : c.prev) << c.value;
    }
  }
}

TEST_F(SearchTest, ExactFindOfAMissingKeyWithoutDuplicates) {
  ASSERT_NO_FATAL_FAILURE(Build(37));
  struct Case {
    const char* sought;
    std::string next;  // StepNextKey after the failed find
    std::string prev;  // StepPrevKey after the failed find
  };
  // A failed find leaves the position on the greatest smaller key. For "055" that is 050, so the
  // next key is 060 and the previous one 040. With nothing smaller, the position is cleared and
  // steps wrap to 010 or 370.
  const Case cases[] = {
      {"055", "060/60", "040/40"},    // greatest smaller 050 in a leaf
      {"195", "200/200", "180/180"},  // greatest smaller 190 in the root
      {"185", "190/190", "170/170"},  // greatest smaller 180, the leaf's last
      {"005", "010/10", "370/370"},   // nothing smaller: position cleared
      {"999", "none", "360/360"},     // position on the last key
  };
  for (const Case& c : cases) {
    for (bool forward : {true, false}) {
      Key key = MakeKey(c.sought);
      RecordNumber record = -1;
      FindExactKey(index, record, key.Raw());
      EXPECT_FALSE(LastOpOk()) << c.sought;
      EXPECT_EQ(key.Str(), c.sought);
      // A failed find without duplicates writes neither variable.
      EXPECT_EQ(record, -1);
      EXPECT_EQ(Step(forward), forward ? c.next : c.prev) << c.sought;
    }
  }
}

TEST_F(SearchTest, ExactFindWithDuplicatesTakesTheSmallestRecord) {
  Create(index, "D.IDX", 2, true);
  ASSERT_NO_FATAL_FAILURE(Insert(index, MakeKey("AB"), 7));
  ASSERT_NO_FATAL_FAILURE(Insert(index, MakeKey("AB"), 3));
  ASSERT_NO_FATAL_FAILURE(Insert(index, MakeKey("AA"), 9));
  ASSERT_NO_FATAL_FAILURE(Insert(index, MakeKey("AC"), 1));
  // Record 3 was inserted after 7 but comes first, because equal keys are ordered by record.
  EXPECT_EQ(Lookup(FindExactKey, "AB"), "AB/3");
  EXPECT_EQ(Next(), "AB/7");
  EXPECT_EQ(Next(), "AC/1");
}

TEST_F(SearchTest, ExactFindWithDuplicatesOfAMissingKeyHandsBackTheNextOne) {
  Create(index, "D.IDX", 2, true);
  for (const char* k : {"AA", "AC", "AE"}) {
    // The record is the key's second character code, so AA, AC and AE get 65, 67 and 69.
    ASSERT_NO_FATAL_FAILURE(Insert(index, MakeKey(k), k[1]));
  }
  // With duplicates, the failed find still hands the next greater key and its record back. Prev
  // then gives AA, the key before AC.
  EXPECT_EQ(Lookup(FindExactKey, "AB"), "failed AC/67");  // record 'C'
  EXPECT_EQ(Prev(), "AA/65");

  // Past the last key the step fails: the variables keep the sought key.
  EXPECT_EQ(Lookup(FindExactKey, "AZ"), "failed AZ/0");
  // This Next starts from the first key, so the failed find past the end cleared the position.
  EXPECT_EQ(Next(), "AA/65");
}

TEST_F(SearchTest, DuplicatesOrderByFullRecordNumbers) {
  Create(index, "D.IDX", 2, true);
  // 65539 is 65536 + 3, so comparing only the low 16 bits would put it before 4. The order below
  // requires the full record number.
  ASSERT_NO_FATAL_FAILURE(Insert(index, MakeKey("AB"), 65539));  // 3 in 16 bits
  ASSERT_NO_FATAL_FAILURE(Insert(index, MakeKey("AB"), 4));
  ASSERT_NO_FATAL_FAILURE(Insert(index, MakeKey("AB"), 70000));
  // A fresh index has no position, so the first Next gives the first key.
  EXPECT_EQ(Next(), "AB/4");
  EXPECT_EQ(Next(), "AB/65539");
  EXPECT_EQ(Next(), "AB/70000");
  EXPECT_EQ(Next(), "none");
}

TEST_F(SearchTest, NearestFind) {
  ASSERT_NO_FATAL_FAILURE(Build(37));
  struct Case {
    const char* sought;
    bool ok;
    std::string found;  // key/record in the variables afterwards
    std::string next;
  };
  const Case cases[] = {
      {"050", true, "050/50", "060/60"},    // equal: key left, record set
      {"051", true, "060/60", "070/70"},    // next greater
      {"185", true, "190/190", "200/200"},  // next greater in the root
      {"001", true, "010/10", "020/20"},    // before every key: the first
      {"999", false, "999/-1", "010/10"},   // after every key: cleared
  };
  for (const Case& c : cases) {
    Key key = MakeKey(c.sought);
    RecordNumber record = -1;
    FindNearestKey(index, record, key.Raw());
    EXPECT_EQ(LastOpOk(), c.ok) << c.sought;
    EXPECT_EQ(key.Str() + "/" + std::to_string(record), c.found) << c.sought;
    EXPECT_EQ(Next(), c.next) << c.sought;
  }
  Key key = MakeKey("999");
  RecordNumber record = -1;
  FindNearestKey(index, record, key.Raw());
  EXPECT_EQ(Prev(), "370/370");
}

TEST_F(SearchTest, NearestFindWithDuplicatesStartsAtTheFirstEqualKey) {
  Create(index, "D.IDX", 2, true);
  ASSERT_NO_FATAL_FAILURE(Insert(index, MakeKey("AB"), 7));
  ASSERT_NO_FATAL_FAILURE(Insert(index, MakeKey("AB"), 3));
  // Equal keys start at the smallest record, as with the exact find.
  EXPECT_EQ(Lookup(FindNearestKey, "AB"), "AB/3");
  EXPECT_EQ(Next(), "AB/7");
}

TEST_F(SearchTest, OneItemIndexWrapsAround) {
  Create(index, "O.IDX", 2, false);
  ASSERT_NO_FATAL_FAILURE(Insert(index, MakeKey("OK"), 1));
  // The steps alternate between the one key and "none", because each failure clears the position
  // and the next step starts over.
  EXPECT_EQ(Next(), "OK/1");
  EXPECT_EQ(Next(), "none");
  EXPECT_EQ(Next(), "OK/1");
  EXPECT_EQ(Prev(), "none");
  EXPECT_EQ(Prev(), "OK/1");
}

TEST_F(SearchTest, StepsThroughADeepTreeBothWaysAndWrap) {
  Create(index, "W.IDX", 4, false);
  const int count = 1500;  // three levels when inserted in ascending order
  for (int i = 1; i <= count; ++i) {
    ASSERT_NO_FATAL_FAILURE(Insert(index, NumberKey(i, 4), i));
  }
  // ASSERT stops at the first mismatch instead of reporting all 1500.
  for (int i = 1; i <= count; ++i)
    ASSERT_EQ(Next(), NumberKey(i, 4).Str() + "/" + std::to_string(i));
  EXPECT_EQ(Next(), "none");
  for (int i = count; i >= 1; --i)
    ASSERT_EQ(Prev(), NumberKey(i, 4).Str() + "/" + std::to_string(i));
  EXPECT_EQ(Prev(), "none");
  // After "none", Prev starts again from the last key.
  EXPECT_EQ(Prev(), NumberKey(count, 4).Str() + "/" + std::to_string(count));
}

TEST_F(SearchTest, PositionSurvivesAFlush) {
  ASSERT_NO_FATAL_FAILURE(Build(99));
  Key key = NumberKey(500, 3);
  RecordNumber record = 0;
  FindExactKey(index, record, key.Raw());
  ASSERT_TRUE(LastOpOk());
  // Writes out and gives up every cached page. The loop then checks, over the 1-based buffer
  // numbers, that no buffer still belongs to this index.
  FlushKeyIndex(index);
  for (int b = 1; b <= PageBufferCount; ++b) EXPECT_NE(BufferOwner(b), &index);
  // The position kept in the index is enough to step on after the flush.
  EXPECT_EQ(Next(), "510/510");
  EXPECT_EQ(Prev(), "500/500");
}

TEST_F(SearchTest, UnsignedOrderInTheIndex) {
  Create(index, "U.IDX", 2, false);
  // The record is the first character's code. Inserting out of order shows that the tree places
  // keys by the order of CompareKeys.
  for (const char* k : {"\x82", "B", "A ", "AZ", "A"}) {
    ASSERT_NO_FATAL_FAILURE(Insert(index, MakeKey(k), k[0]));
  }
  // Only the leading characters of the key are checked, not the record after the slash. Byte 0x82
  // sorts after "B" because bytes compare as unsigned.
  EXPECT_EQ(Next().substr(0, 1), "A");
  EXPECT_EQ(Next().substr(0, 2), "A ");
  EXPECT_EQ(Next().substr(0, 2), "AZ");
  EXPECT_EQ(Next().substr(0, 1), "B");
  EXPECT_EQ(Next().substr(0, 1), "\x82");
}

}  // namespace
}  // namespace regform
