// The register database's handle: what each open mode makes of a directory
// (and what it leaves alone), and the record and key operations as their
// outcomes read.
#include "register/register_database.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/engine_fixture.h"
#include "tests/support/file_images.h"

namespace regform {
namespace {

constexpr const char* DatabaseFiles[] = {"REGISTER.DAT", "REGISTER.I3", "REGISTER.I4"};

class RegisterDatabaseTest : public EngineFixture {
 protected:
  RegisterDatabaseTest() : database(std::make_unique<RegisterDatabase>()) {}

  // A record with this ENTRY and TITLE, blanks elsewhere.
  static RegisterRecord Record(const std::string& entry, const std::string& title) {
    RegisterRecord record;
    BlankRecord(record);
    AssignField(record, field::Entry, reinterpret_cast<const uint8_t*>(entry.data()), entry.size());
    AssignField(record, field::Title, reinterpret_cast<const uint8_t*>(title.data()), title.size());
    return record;
  }

  // A database of `records` records made and closed, so that the test starts
  // on its files.
  void MakeDatabase(int records) {
    ASSERT_EQ(database->Open(OpenMode::OpenOrCreate).status, OpenStatus::Opened);
    for (int i = 1; i <= records; ++i) {
      RegisterRecord record = Record("0" + std::to_string(i), "Title " + std::to_string(i));
      RecordNumber number = 0;
      database->Add(record, number);
    }
    database->Flush();
    database->Close();
  }

  std::vector<std::string> Names() { return platform.files.Names(); }

  std::unique_ptr<RegisterDatabase> database;
};

struct MissingCase {
  const char* what;
  OpenMode mode;
  std::vector<const char*> removed;  // from a database of two records
  OpenStatus status;
  const char* file;                // the outcome's file
  std::vector<const char*> after;  // the files there afterwards
};

class OpenModeTest : public RegisterDatabaseTest,
                     public ::testing::WithParamInterface<MissingCase> {};

// No open mode of a tool leaves a half-made database: a missing index beside
// records, or a missing data file beside indexes, creates nothing.
TEST_P(OpenModeTest, CreatesOnlyWhatTheModeAllows) {
  const MissingCase& c = GetParam();
  MakeDatabase(2);
  for (const char* name : c.removed) platform.files.Remove(name);
  const OpenOutcome outcome = database->Open(c.mode);
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_STREQ(outcome.file != nullptr ? outcome.file : "", c.file);
  std::vector<std::string> expected(c.after.begin(), c.after.end());
  EXPECT_EQ(Names(), expected);
  EXPECT_EQ(platform.files.OpenHandles(), outcome.status == OpenStatus::Opened ? 3 : 0);
}

const MissingCase MissingCases[] = {
    {"ReaderOnAWholeDatabase",
     OpenMode::ExistingOnly,
     {},
     OpenStatus::Opened,
     "",
     {"REGISTER.DAT", "REGISTER.I3", "REGISTER.I4"}},
    {"ReaderWithoutTitleIndex",
     OpenMode::ExistingOnly,
     {"REGISTER.I4"},
     OpenStatus::IndexMissing,
     "REGISTER.I4",
     {"REGISTER.DAT", "REGISTER.I3"}},
    {"ReaderWithoutDataFile",
     OpenMode::ExistingOnly,
     {"REGISTER.DAT"},
     OpenStatus::Failed,
     "REGISTER.DAT",
     {"REGISTER.I3", "REGISTER.I4"}},
    {"ReaderWithoutDatabase",
     OpenMode::ExistingOnly,
     {"REGISTER.DAT", "REGISTER.I3", "REGISTER.I4"},
     OpenStatus::NoDatabase,
     "",
     {}},
    {"WriterWithoutEntryIndexBesideRecords",
     OpenMode::CreateIfAbsent,
     {"REGISTER.I3"},
     OpenStatus::IndexMissing,
     "REGISTER.I3",
     {"REGISTER.DAT", "REGISTER.I4"}},
    {"WriterWithoutDataFile",
     OpenMode::CreateIfAbsent,
     {"REGISTER.DAT"},
     OpenStatus::Failed,
     "REGISTER.DAT",
     {"REGISTER.I3", "REGISTER.I4"}},
    {"WriterWithoutDatabaseMakesOne",
     OpenMode::CreateIfAbsent,
     {"REGISTER.DAT", "REGISTER.I3", "REGISTER.I4"},
     OpenStatus::Opened,
     "",
     {"REGISTER.DAT", "REGISTER.I3", "REGISTER.I4"}},
    {"FormCreatesTheMissingIndexAndNamesIt",
     OpenMode::OpenOrCreate,
     {"REGISTER.I4"},
     OpenStatus::Opened,
     "",
     {"REGISTER.DAT", "REGISTER.I3", "REGISTER.I4"}},
};

INSTANTIATE_TEST_SUITE_P(Modes, OpenModeTest, ::testing::ValuesIn(MissingCases),
                         [](const auto& info) { return std::string(info.param.what); });

// An index missing beside a data file without live records (every record
// deleted) holds nothing that would be lost: a writer creates it.
TEST_F(RegisterDatabaseTest, WriterCreatesAnIndexBesideADataFileWithoutRecords) {
  MakeDatabase(1);
  ASSERT_EQ(database->Open(OpenMode::OpenOrCreate).status, OpenStatus::Opened);
  database->Delete(1);
  database->Flush();
  database->Close();
  platform.files.Remove("REGISTER.I3");
  const OpenOutcome outcome = database->Open(OpenMode::CreateIfAbsent);
  EXPECT_EQ(outcome.status, OpenStatus::Opened);
  EXPECT_FALSE(outcome.AnyCreatedBesideRecords());
  EXPECT_EQ(FileBytes("REGISTER.I3"), EmptyFile(401));
  database->Close();
}

TEST_F(RegisterDatabaseTest, FormOpenNamesTheIndexesCreatedBesideRecords) {
  MakeDatabase(2);
  platform.files.Remove("REGISTER.I4");
  const OpenOutcome outcome = database->Open(OpenMode::OpenOrCreate);
  EXPECT_FALSE(outcome.created_beside_records[0]);
  EXPECT_TRUE(outcome.created_beside_records[1]);
  database->Close();
}

// An index that exists but cannot be opened (here: no permission) is a
// failure with the system's reason, not a missing index, and nothing is
// created.
TEST_F(RegisterDatabaseTest, AnIndexThatWillNotOpenIsAFailureWithItsReason) {
  MakeDatabase(1);
  platform.files.open_error["REGISTER.I4"] = EACCES;
  const OpenOutcome outcome = database->Open(OpenMode::CreateIfAbsent);
  EXPECT_EQ(outcome.status, OpenStatus::Failed);
  EXPECT_STREQ(outcome.file, "REGISTER.I4");
  EXPECT_EQ(outcome.error, EACCES);
  EXPECT_EQ(platform.files.OpenHandles(), 0);
}

TEST_F(RegisterDatabaseTest, LookupsAndStepsReturnTheirOutcome) {
  MakeDatabase(3);
  ASSERT_EQ(database->Open(OpenMode::ExistingOnly).status, OpenStatus::Opened);
  uint8_t key[MaxKeyLength + 1] = {2, '0', '2'};
  RecordNumber number = 0;
  EXPECT_EQ(database->Look(IndexId::Entry, KeyLookup::Exact, number, key), LookupOutcome::Found);
  EXPECT_EQ(number, 2);
  EXPECT_EQ(database->Look(IndexId::Entry, KeyLookup::Next, number, key), LookupOutcome::Found);
  EXPECT_EQ(number, 3);
  EXPECT_EQ(database->Look(IndexId::Entry, KeyLookup::Next, number, key),
            LookupOutcome::EndReached);
  uint8_t absent[MaxKeyLength + 1] = {2, '0', '9'};
  EXPECT_EQ(database->Look(IndexId::Entry, KeyLookup::Exact, number, absent),
            LookupOutcome::NotFound);
  EXPECT_EQ(database->Look(IndexId::Entry, KeyLookup::Nearest, number, absent),
            LookupOutcome::EndReached);
  uint8_t title[MaxKeyLength + 1] = {7, 'T', 'i', 't', 'l', 'e', ' ', '1'};
  EXPECT_EQ(database->Look(IndexId::Title, KeyLookup::Exact, number, title), LookupOutcome::Found);
  EXPECT_EQ(number, 1);
  EXPECT_EQ(database->Look(IndexId::Title, KeyLookup::Prev, number, title),
            LookupOutcome::EndReached);
  database->Close();
}

// A rewrite moves only the keys that changed, taking out the key the stored
// record had; a delete takes the stored keys out and frees the slot.
TEST_F(RegisterDatabaseTest, RewriteAndDeleteKeepTheIndexesWithTheRecords) {
  MakeDatabase(2);
  ASSERT_EQ(database->Open(OpenMode::ExistingOnly).status, OpenStatus::Opened);
  RegisterRecord stored;
  database->Read(1, stored);
  RegisterRecord changed = Record("01", "Renamed");
  database->Rewrite(1, changed, stored);
  RecordNumber number = 0;
  uint8_t old_title[MaxKeyLength + 1] = {7, 'T', 'i', 't', 'l', 'e', ' ', '1'};
  EXPECT_EQ(database->Look(IndexId::Title, KeyLookup::Exact, number, old_title),
            LookupOutcome::NotFound);
  uint8_t new_title[MaxKeyLength + 1] = {7, 'R', 'e', 'n', 'a', 'm', 'e', 'd'};
  EXPECT_EQ(database->Look(IndexId::Title, KeyLookup::Exact, number, new_title),
            LookupOutcome::Found);
  EXPECT_EQ(number, 1);

  database->Delete(1);
  EXPECT_EQ(database->LiveRecords(), 1);
  uint8_t entry[MaxKeyLength + 1] = {2, '0', '1'};
  EXPECT_EQ(database->Look(IndexId::Entry, KeyLookup::Exact, number, entry),
            LookupOutcome::NotFound);
  EXPECT_EQ(database->Look(IndexId::Title, KeyLookup::Exact, number, new_title),
            LookupOutcome::NotFound);
  database->Flush();
  database->Close();
}

TEST_F(RegisterDatabaseTest, DatabaseFilesPresentTellsAnyOfTheThree) {
  EXPECT_FALSE(DatabaseFilesPresent(platform.files));
  for (const char* name : DatabaseFiles) {
    SCOPED_TRACE(name);
    platform.files.Contents(name) = EmptyFile(16);
    EXPECT_TRUE(DatabaseFilesPresent(platform.files));
    platform.files.Remove(name);
  }
  platform.files.Contents("register.i3") = EmptyFile(16);  // case-blind
  EXPECT_TRUE(DatabaseFilesPresent(platform.files));
}

}  // namespace
}  // namespace regform
