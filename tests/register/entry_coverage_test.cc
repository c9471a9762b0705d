// The check an export makes first: the ENTRY index must lead to every live
// record once, under its own ENTRY. Each case breaks that in one way (or
// not at all) on a small database with a deleted slot and a record whose
// ENTRY length byte reads 32, as in a record loaded from REGISTER.Lod.
#include "register/entry_coverage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "engine/key_index.h"
#include "engine/key_update.h"
#include "tests/engine/engine_fixture.h"

namespace regform {
namespace {

// A record with this ENTRY and TITLE as the characters of blank fields
// (length bytes 32: the engine reads the first two characters of ENTRY).
RegisterRecord Record(const char* entry, const char* title) {
  RegisterRecord record;
  BlankRecord(record);
  std::memcpy(FieldBytes(record, field::Entry) + 1, entry, std::strlen(entry));
  std::memcpy(FieldBytes(record, field::Title) + 1, title, std::strlen(title));
  return record;
}

struct Key {
  uint8_t bytes[MaxKeyLength + 1];
};
Key KeyOf(const char* entry) {
  Key key{{static_cast<uint8_t>(std::strlen(entry))}};
  std::memcpy(key.bytes + 1, entry, key.bytes[0]);
  return key;
}

void EnterKey(RegisterDatabase& database, RecordNumber number, const char* entry) {
  Key key = KeyOf(entry);
  InsertKey(database.index(IndexId::Entry), number, key.bytes);
}

struct CoverageCase {
  const char* name;
  std::function<void(RegisterDatabase&)> change;
  const char* wrong;  // "" when whole
};

// Records 03, 01, 02, (01 deleted), 04 in slots 1 to 5.
const CoverageCase Cases[] = {
    {"Sound", [](RegisterDatabase&) {}, ""},
    {"EmptyIndex",  // a rebuild killed before its first key was entered
     [](RegisterDatabase& database) {
       KeyIndex& index = database.index(IndexId::Entry);
       CloseKeyIndex(index);
       CreateKeyIndex(index, FileName(EntryIndexFile.file_name).Raw(), 2, true);
     },
     "it names 0 of the 4 records of REGISTER.DAT"},
    {"KeyMissing",
     [](RegisterDatabase& database) {
       Key key = KeyOf("02");
       RecordNumber slot = 3;
       RemoveKey(database.index(IndexId::Entry), slot, key.bytes);
     },
     "it names 3 of the 4 records of REGISTER.DAT"},
    {"NamesADeletedRecord", [](RegisterDatabase& database) { EnterKey(database, 4, "01"); },
     "it names record 4, which is deleted"},
    {"NamesASlotBeyondTheFile", [](RegisterDatabase& database) { EnterKey(database, 9, "05"); },
     "it names record 9, which REGISTER.DAT does not hold"},
    {"NamesARecordTwice", [](RegisterDatabase& database) { EnterKey(database, 1, "09"); },
     "it names record 1 twice"},
    {"KeyIsNotTheRecordsEntry",
     [](RegisterDatabase& database) {
       RegisterRecord changed = Record("07", "Bravo");
       WriteRecord(database.data(), 2, &changed);
     },
     "it holds record 2 under a key other than its ENTRY"},
};

class EntryCoverageTest : public EngineFixture,
                          public ::testing::WithParamInterface<CoverageCase> {};

TEST_P(EntryCoverageTest, SaysWhetherEveryLiveRecordIsNamedOnceUnderItsEntry) {
  RegisterDatabase database;
  ASSERT_EQ(database.Open(OpenMode::OpenOrCreate).status, OpenStatus::Opened);
  const char* entries[] = {"03", "01", "02", "01", "04"};
  RecordNumber number = 0;
  for (const char* entry : entries) {
    RegisterRecord record = Record(entry, "Title");
    database.Add(record, number);
  }
  database.Delete(4);
  GetParam().change(database);

  const EntryCoverage coverage = CheckEntryCoverage(database);
  EXPECT_EQ(coverage.records, 4);
  EXPECT_EQ(coverage.wrong, GetParam().wrong);
  EXPECT_EQ(coverage.Whole(), std::string(GetParam().wrong).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, EntryCoverageTest, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace regform
