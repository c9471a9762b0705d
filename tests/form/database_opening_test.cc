// The form's database: its three files created on the first run, opened
// afterwards, flushed and closed, and the messages on line 25 when one
// cannot be had.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/key_index.h"
#include "engine/key_search.h"
#include "engine/key_update.h"
#include "form/database_messages.h"
#include "form/main_loop.h"
#include "tests/form/form_fixture.h"
#include "tests/support/file_images.h"

namespace regform {
namespace {

// The header fields: first_free, free_count, root_page, record_length.
RecordFileHeader Header(int32_t first_free, int32_t free_count, int32_t root_page,
                        uint16_t slot_length) {
  return {first_free, free_count, root_page, slot_length};
}

class DatabaseFilesTest : public FormFixture {
 protected:
  DatabaseFilesTest() { StartFormEngine(app); }

  // Opens as the form's start does, its note in message_line.
  void OpenAll() {
    const ShortString<MessageCapacity> note =
        OpeningNote(app.database.Open(OpenMode::OpenOrCreate));
    if (note.length > 0) app.message_line = note;
  }
  void CloseAll() { app.database.Close(); }
  RecordFile& Data() { return app.database.data(); }
  KeyIndex& Index(IndexId id) { return app.database.index(id); }
  Bytes& Disk(const char* name) { return fake.files.Contents(name); }
  // The header fields of a file as stored at the start of slot 0.
  RecordFileHeader DiskHeader(const char* name) {
    const Bytes& contents = Disk(name);
    EXPECT_GE(contents.size(), size_t{RecordFileHeaderSize}) << name;
    return contents.size() < RecordFileHeaderSize ? RecordFileHeader{} : HeaderOf(contents);
  }
  // Runs body to the fatal report (FatalReport); returns the engine code, or -1
  // when the program did not stop.
  int StopCode(const std::function<void()>& body) {
    fake.keyboard.Push(' ');
    try {
      body();
    } catch (const ProgramStopped&) {
      return Engine().error_code;
    }
    return -1;
  }
};

TEST_F(DatabaseFilesTest, FirstRunCreatesThreeEmptyFiles) {
  const OpenOutcome outcome = app.database.Open(OpenMode::OpenOrCreate);
  EXPECT_EQ(outcome.status, OpenStatus::Opened);
  EXPECT_EQ(OpeningNote(outcome).Str(), "") << "a first run has nothing to note";
  EXPECT_EQ(Disk("REGISTER.DAT"), EmptyFile(1396));
  EXPECT_EQ(Disk("REGISTER.I3"), EmptyFile(401));
  EXPECT_EQ(Disk("REGISTER.I4"), EmptyFile(2381));
  EXPECT_EQ(fake.files.Names().size(), 3u);
  EXPECT_EQ(Index(IndexId::Entry).key_length, 2);
  EXPECT_EQ(Index(IndexId::Title).key_length, 57);
  EXPECT_TRUE(Index(IndexId::Entry).allow_duplicates);
  EXPECT_TRUE(Index(IndexId::Title).allow_duplicates);
  CloseAll();
  EXPECT_EQ(fake.files.OpenHandles(), 0);
  EXPECT_EQ(Disk("REGISTER.I4"), EmptyFile(2381));
}

TEST_F(DatabaseFilesTest, ExistingFilesAreOpenedNotRecreated) {
  OpenAll();
  Bytes record(1396, 'R');
  RecordNumber n = 0;
  InsertRecord(Data(), n, record.data());
  app.database.Flush();
  CloseAll();
  const Bytes data = Disk("REGISTER.DAT");
  ASSERT_EQ(data.size(), 2u * 1396);

  EXPECT_EQ(app.database.Open(OpenMode::OpenOrCreate).status, OpenStatus::Opened);
  EXPECT_EQ(RecordFileSize(Data()), 2);
  EXPECT_EQ(Disk("REGISTER.DAT"), data);
  CloseAll();
}

TEST_F(DatabaseFilesTest, MissingIndexBesideExistingDataIsCreatedEmpty) {
  OpenAll();
  Bytes record(1396, 'R');
  RecordNumber n = 0;
  InsertRecord(Data(), n, record.data());
  CloseAll();
  const Bytes data = Disk("REGISTER.DAT");
  fake.files.Remove("REGISTER.I4");

  OpenAll();
  EXPECT_EQ(Disk("REGISTER.I4"), EmptyFile(2381));
  EXPECT_EQ(Disk("REGISTER.DAT"), data);
  // The records cannot be found through it until it is rebuilt: said so.
  EXPECT_EQ(app.message_line.Str(), "REGISTER.I4 was missing; F10 F1 on TITLE rebuilds it");
}

// The note names the indexes created empty beside live records; without a
// live record (a new data file, or every record deleted) nothing is said.
TEST_F(DatabaseFilesTest, AnIndexCreatedBesideRecordsIsNoted) {
  const struct {
    const char* what;
    int records;  // added, then the first `deleted` of them deleted
    int deleted;
    std::vector<const char*> missing;
    const char* note;
  } cases[] = {
      {"ENTRY index",
       2,
       0,
       {"REGISTER.I3"},
       "REGISTER.I3 was missing; F10 F1 on ENTRY rebuilds it"},
      {"both",
       1,
       0,
       {"REGISTER.I3", "REGISTER.I4"},
       "REGISTER.I3 and .I4 were missing; F10 F1 on ENTRY and on TITLE rebuilds them"},
      {"every record deleted", 2, 2, {"REGISTER.I3", "REGISTER.I4"}, ""},
      {"first run", 0, 0, {"REGISTER.DAT", "REGISTER.I3", "REGISTER.I4"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"REGISTER.DAT", "REGISTER.I3", "REGISTER.I4"}) {
      fake.files.Remove(name);
    }
    OpenAll();
    Bytes record(1396, 'R');
    for (RecordNumber n = 1; n <= c.records; ++n) {
      RecordNumber slot = 0;
      InsertRecord(Data(), slot, record.data());
    }
    for (RecordNumber n = 1; n <= c.deleted; ++n) RemoveRecord(Data(), n);
    CloseAll();
    for (const char* name : c.missing) fake.files.Remove(name);
    app.message_line.length = 0;
    OpenAll();
    EXPECT_EQ(app.message_line.Str(), c.note);
    CloseAll();
  }
}

// A flush puts every header and every changed index page on disk and commits
// the three files, data file first.
TEST_F(DatabaseFilesTest, FlushWritesEveryHeaderAndCommitsEveryFile) {
  OpenAll();
  Bytes record(1396, 'R');
  RecordNumber n = 0;
  InsertRecord(Data(), n, record.data());
  InsertRecord(Data(), n, record.data());
  RemoveRecord(Data(), 1);
  // One key in each index: each gets its first page, which is its root.
  RecordNumber keyed = 2;
  uint8_t entry_key[] = {2, '0', '2'};
  uint8_t title_key[] = {5, 'A', 'L', 'P', 'H', 'A'};
  InsertKey(Index(IndexId::Entry), keyed, entry_key);
  InsertKey(Index(IndexId::Title), keyed, title_key);
  ASSERT_EQ(Index(IndexId::Entry).root, 1);
  ASSERT_EQ(Index(IndexId::Title).root, 1);
  // None of it has reached the headers on disk yet.
  ASSERT_EQ(DiskHeader("REGISTER.DAT"), Header(-1, 0, 0, 1396));
  ASSERT_EQ(DiskHeader("REGISTER.I3"), Header(-1, 0, 0, 401));
  ASSERT_EQ(DiskHeader("REGISTER.I4"), Header(-1, 0, 0, 2381));

  fake.files.commit_log.clear();
  app.database.Flush();
  EXPECT_EQ(fake.files.commit_log,
            (std::vector<std::string>{"REGISTER.DAT", "REGISTER.I3", "REGISTER.I4"}));
  EXPECT_EQ(DiskHeader("REGISTER.DAT"), Header(1, 1, 0, 1396));
  EXPECT_EQ(DiskHeader("REGISTER.I3"), Header(-1, 0, 1, 401));
  EXPECT_EQ(DiskHeader("REGISTER.I4"), Header(-1, 0, 1, 2381));
  EXPECT_EQ(fake.files.OpenHandles(), 3);

  // What is on disk alone finds the keys: an index opened anew on each file
  // (another owner, so no page comes from the cache) holds the key.
  const struct {
    const char* name;
    uint8_t key_length;
    std::string key;
  } indexes[] = {{"REGISTER.I3", 2, "02"}, {"REGISTER.I4", 57, "ALPHA"}};
  for (const auto& index : indexes) {
    SCOPED_TRACE(index.name);
    const std::string name = std::string(1, char(std::strlen(index.name))) + index.name;
    std::string key = std::string(1, char(index.key.size())) + index.key;
    KeyIndex on_disk;
    bool opened = false, found = false;
    RecordNumber record_number = 0;
    const int stop = StopCode([&] {
      OpenKeyIndex(on_disk, reinterpret_cast<const uint8_t*>(name.data()), index.key_length, true);
      opened = LastOpOk();
      FindExactKey(on_disk, record_number, reinterpret_cast<uint8_t*>(key.data()));
      found = LastOpOk();
      CloseKeyIndex(on_disk);
    });
    EXPECT_EQ(stop, -1) << "the engine stopped on the file as stored";
    EXPECT_TRUE(opened);
    EXPECT_TRUE(found);
    EXPECT_EQ(record_number, 2);
  }
}

TEST_F(DatabaseFilesTest, DataFileThatCanBeNeitherOpenedNorCreated) {
  fake.files.create_error["REGISTER.DAT"] = EACCES;
  OpenAll();
  EXPECT_EQ(app.message_line.Str(), "Database Could Not Be opened/Created");
  EXPECT_FALSE(fake.files.Exists("REGISTER.DAT"));
  // The indexes are opened all the same.
  EXPECT_TRUE(fake.files.Exists("REGISTER.I3"));
  EXPECT_TRUE(fake.files.Exists("REGISTER.I4"));
  // The first operation on the data file ends the program.
  EXPECT_NE(StopCode([&] { app.database.Flush(); }), -1);
  EXPECT_NE(Engine().error_code, 0);
}

// An index that cannot be created stops the program inside CreateKeyIndex
// with the system's error number.
TEST_F(DatabaseFilesTest, IndexThatCanBeNeitherOpenedNorCreated) {
  fake.files.create_error["REGISTER.I3"] = EACCES;
  EXPECT_EQ(StopCode([&] { app.database.Open(OpenMode::OpenOrCreate); }), EACCES);
  EXPECT_FALSE(fake.files.Exists("REGISTER.I3"));
  const Bytes& log = Disk("VACCESS.ERR");
  const std::string text(log.begin(), log.end());
  EXPECT_NE(text.find("File: REGISTER.I3\r\nRecord: 0\r\n"), std::string::npos);
}

TEST_F(DatabaseFilesTest, DataFileOfAnotherRecordLengthStopsTheProgram) {
  Disk("REGISTER.DAT") = EmptyFile(1000);
  Disk("REGISTER.DAT").resize(1396, 0);
  EXPECT_EQ(StopCode([&] { app.database.Open(OpenMode::OpenOrCreate); }), 1003);
}

}  // namespace
}  // namespace regform
