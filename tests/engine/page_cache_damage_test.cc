// Damaged index files: a value read from a file that no sound index can hold (a
// page's count or key length, a child link below 0, a leaf with a child, an
// inner page without one, a negative root), a link that leads back up the tree,
// and a page too short to refill from end in the engine's fatal error 1006
// (ReportEngineError, caught here by RecordingFatalError) with the file's name
// and the page where it was found (0 for the header), and nothing more reaches
// any file: neither the damaged index nor another index's changed page in the
// cache. A page beyond the end of the file (a root or a child link past it, a
// file cut short inside its root page) is read as any page is, when it is first
// needed, and ends in error 100 with that page's number; opening the file
// succeeds. The undamaged file runs the same operations without a stop.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "engine/key_search.h"
#include "tests/engine/key_index_fixture.h"

namespace regform {
namespace {

enum class Trigger { Open, Find, Insert, Remove, StepForward, StepBack };

struct DamageCase {
  const char* name;
  std::function<void(Bytes&)> damage;
  Trigger trigger;
  const char* key;  // for Find, Insert and Remove
  RecordNumber slot;
  uint16_t code = engine_error::DamagedFile;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
  *os << c.name;
}

// The index before damage: key length 2, keys 01..56 (record = number):
// root page 3 [19 -> 2, 38 -> 4] with leftmost child 1; leaves 1 (01..18),
// 2 (20..37) and 4 (39..56); five slots.
constexpr IndexFileLayout Layout{2};

void SetCount(Bytes& bytes, int32_t page, int count) {
  bytes[Layout.Page(page) + PageItemCountAt] = static_cast<uint8_t>(count);
}
void SetLeftmost(Bytes& bytes, int32_t page, int32_t child) {
  PutInt32(bytes, Layout.Page(page) + PageLeftmostChildAt, child);
}
void SetChild(Bytes& bytes, int32_t page, int item, int32_t child) {
  PutInt32(bytes, Layout.Item(page, item) + ItemChildPageAt, child);
}
void SetKeyLength(Bytes& bytes, int32_t page, int item, uint8_t length) {
  bytes[Layout.Item(page, item) + ItemKeyAt] = length;
}
void SetRoot(Bytes& bytes, int32_t root) {
  PutInt32(bytes, HeaderRootPageAt, root);
}

const DamageCase Cases[] = {
    {"CountAbove36", [](Bytes& b) { SetCount(b, 1, 37); }, Trigger::Find, "05", 1},
    {"CountZeroInTree", [](Bytes& b) { SetCount(b, 2, 0); }, Trigger::Find, "25", 2},
    {"CountAbove36InRoot", [](Bytes& b) { SetCount(b, 3, 200); }, Trigger::StepForward, "", 3},
    {"KeyLongerThanKeyLength", [](Bytes& b) { SetKeyLength(b, 1, 2, 3); }, Trigger::Insert, "07",
     1},
    {"KeyLengthByteAboveItemWidth", [](Bytes& b) { SetKeyLength(b, 4, 18, 255); },
     Trigger::StepBack, "", 4},
    {"NegativeChild", [](Bytes& b) { SetChild(b, 3, 1, -5); }, Trigger::Find, "25", 3},
    {"ChildBeyondTheFile", [](Bytes& b) { SetChild(b, 3, 2, 5); }, Trigger::Remove, "45", 5,
     engine_error::ShortRead},
    {"LeftmostBeyondTheFile", [](Bytes& b) { SetLeftmost(b, 3, 99); }, Trigger::Find, "05", 99,
     engine_error::ShortRead},
    {"LeftmostIntoTheHeaderSlot", [](Bytes& b) { SetLeftmost(b, 3, 0); }, Trigger::Find, "05", 3},
    {"LeafWithAChild", [](Bytes& b) { SetChild(b, 1, 3, 2); }, Trigger::Find, "05", 1},
    {"NegativeRoot", [](Bytes& b) { SetRoot(b, -1); }, Trigger::Open, "", 0},
    {"RootBeyondTheFile", [](Bytes& b) { SetRoot(b, 5); }, Trigger::Find, "05", 5,
     engine_error::ShortRead},
    {"RootBeyondTheFileFoundByStepping", [](Bytes& b) { SetRoot(b, 77); }, Trigger::StepBack, "",
     77, engine_error::ShortRead},
    {"CutShortInsideTheRoot", [](Bytes& b) { b.resize(Layout.Page(3) + 100); }, Trigger::Insert,
     "07", 3, engine_error::ShortRead},
    {"LoopFoundByFind", [](Bytes& b) { SetChild(b, 3, 2, 3); }, Trigger::Find, "45", 3},
    {"LoopFoundByInsert", [](Bytes& b) { SetChild(b, 3, 2, 3); }, Trigger::Insert, "45", 3},
    {"LoopFoundByRemove", [](Bytes& b) { SetChild(b, 3, 2, 3); }, Trigger::Remove, "45", 3},
    {"LoopFoundByStepForward", [](Bytes& b) { SetLeftmost(b, 3, 3); }, Trigger::StepForward, "", 3},
    {"LoopFoundByStepBack", [](Bytes& b) { SetChild(b, 3, 2, 3); }, Trigger::StepBack, "", 3},
    // A page other than the root with too few items to refill from: seen
    // when a removal leaves it short.
    {"ShortPageFoundByRemove", [](Bytes& b) { SetCount(b, 1, 5); }, Trigger::Remove, "03", 1},
};

class DamageTest : public IndexFixture, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamageTest, StopsInTheFatalReportAndWritesNothingMore) {
  const DamageCase& c = GetParam();
  KeyIndex index;
  Create(index, "D.IDX", 2, false);
  ASSERT_NO_FATAL_FAILURE(InsertAscending(index, 1, 56, 2));
  CloseKeyIndex(index);
  c.damage(FileBytes("D.IDX"));

  // Another index with a changed page in the cache: it must not be written.
  KeyIndex other;
  Create(other, "O.IDX", 2, false);
  ASSERT_NO_FATAL_FAILURE(Insert(other, MakeKey("ZZ"), 1));

  if (c.trigger != Trigger::Open) {
    Open(index, "D.IDX", 2, false);
    ASSERT_TRUE(LastOpOk());
  }
  const Bytes damaged = FileBytes("D.IDX");
  const Bytes other_before = FileBytes("O.IDX");
  const FatalStop stop = RunToFatal([&] {
    Key key = MakeKey(c.key);
    RecordNumber record = 1;
    switch (c.trigger) {
      case Trigger::Open:
        Open(index, "D.IDX", 2, false);
        break;
      case Trigger::Find:
        FindExactKey(index, record, key.Raw());
        break;
      case Trigger::Insert:
        InsertKey(index, record, key.Raw());
        break;
      case Trigger::Remove:
        RemoveKey(index, record, key.Raw());
        break;
      case Trigger::StepForward:
      case Trigger::StepBack:
        for (int i = 0; i < 100; ++i) {
          if (c.trigger == Trigger::StepForward) {
            StepNextKey(index, record, key.Raw());
          } else {
            StepPrevKey(index, record, key.Raw());
          }
        }
        break;
    }
  });
  EXPECT_TRUE(stop.stopped);
  EXPECT_EQ(stop.error_code, c.code);
  EXPECT_EQ(stop.file, "D.IDX");
  EXPECT_EQ(stop.record, c.slot);
  EXPECT_EQ(FileBytes("D.IDX"), damaged);
  EXPECT_EQ(FileBytes("O.IDX"), other_before);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamageTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                           return std::string(info.param.name);
                         });

class UndamagedIndexTest : public IndexFixture {};

TEST_F(UndamagedIndexTest, RunsTheSameOperationsWithoutAStop) {
  KeyIndex index;
  Create(index, "D.IDX", 2, false);
  ASSERT_NO_FATAL_FAILURE(InsertAscending(index, 1, 56, 2));
  CloseKeyIndex(index);
  Open(index, "D.IDX", 2, false);
  ASSERT_TRUE(LastOpOk());
  Key key = MakeKey("45");
  RecordNumber record = 0;
  FindExactKey(index, record, key.Raw());
  EXPECT_TRUE(LastOpOk());
  ASSERT_NO_FATAL_FAILURE(Remove(index, MakeKey("03"), 3));
  ASSERT_NO_FATAL_FAILURE(Insert(index, MakeKey("57"), 57));
  for (int i = 0; i < 60; ++i) StepPrevKey(index, record, key.Raw());
  EXPECT_EQ(fatal_error.reports, 0);
  CloseKeyIndex(index);
}

}  // namespace
}  // namespace regform
