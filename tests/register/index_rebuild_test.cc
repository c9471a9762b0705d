// The index rebuild: which slots get a key, what the record buffer and the
// record number hold afterwards, and what an observer is told.
#include "register/index_rebuild.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/key_search.h"
#include "register/database_files.h"
#include "tests/form/form_fixture.h"

namespace regform {
namespace {

class RecordingObserver final : public WorkObserver {
 public:
  void Begin(int64_t last_slot) override { events.push_back(-last_slot); }
  void Advance(int64_t slot) override { events.push_back(slot); }
  void End() override { events.push_back(0); }
  std::vector<int64_t> events;  // Begin as the negated last slot, End as 0
};

struct RebuildCase {
  const char* name;
  std::vector<bool> deleted;
  std::vector<RecordNumber> keyed;  // the slots whose keys the index holds
};

// The form started as the program starts it: engine, empty database files.
class IndexRebuildTest : public RunningForm, public ::testing::WithParamInterface<RebuildCase> {};

// Six records, ENTRY "06" down to "01" in slots 1 to 6, so that key order is
// not slot order.
TEST_P(IndexRebuildTest, EntersTheLiveSlotsAndLeavesTheLastInTheBuffer) {
  const RebuildCase& c = GetParam();
  RegisterRecord record;
  BlankRecord(record);
  for (int slot = 1; slot <= 6; ++slot) {
    const std::string entry = "0" + std::to_string(7 - slot);
    AssignField(record, field::Entry, reinterpret_cast<const uint8_t*>(entry.data()), 2);
    RecordNumber n = 0;
    InsertRecord(app.database.data(), n, &record);
  }
  RecordingObserver observer;
  RecordNumber record_number = 0;
  const RebuildResult result =
      RebuildIndexFile({app.database.data(), app.database.index(IndexId::Entry), EntryIndexFile,
                        c.deleted, app.record, record_number, &observer});
  EXPECT_TRUE(result.created);
  EXPECT_EQ(result.keys, static_cast<RecordNumber>(c.keyed.size()));
  EXPECT_EQ(observer.events, (std::vector<int64_t>{-6, 1, 2, 3, 4, 5, 6, 0}));
  EXPECT_EQ(record_number, c.keyed.back());
  EXPECT_EQ(FieldString(app.record, field::Entry), "0" + std::to_string(7 - c.keyed.back()));

  std::vector<RecordNumber> found;  // in key order: descending slots
  for (;;) {
    uint8_t key[MaxKeyLength + 1] = {};
    RecordNumber n = 0;
    StepNextKey(app.database.index(IndexId::Entry), n, key);
    if (!LastOpOk()) break;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key + 1), key[0]), "0" + std::to_string(7 - n));
    found.insert(found.begin(), n);
  }
  EXPECT_EQ(found, c.keyed);
}

const RebuildCase Cases[] = {
    {"NoneDeleted", {}, {1, 2, 3, 4, 5, 6}},
    {"DeletedInTheMiddleAndAtTheEnd",
     {false, false, true, false, false, false, true},
     {1, 3, 4, 5}},
    // Slots past the end of the list are live.
    {"ListShorterThanTheFile", {false, false, true}, {1, 3, 4, 5, 6}},
};

INSTANTIATE_TEST_SUITE_P(Slots, IndexRebuildTest, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace regform
