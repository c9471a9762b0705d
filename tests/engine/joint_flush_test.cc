// A data file and its indexes flushed as one: the writes of the three
// flushes one after the other, in the same order, then one joint commit of
// the three files; a failed commit is reported for the first file, in that
// order, that failed, though every file was committed.
#include "engine/joint_flush.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "platform/forwarding_files.h"
#include "tests/engine/key_index_fixture.h"

namespace regform {
namespace {

// Logs the writes and commits the engine makes, by file name, and fails the
// commits of chosen files.
class LoggingFiles : public ForwardingFileSystem {
 public:
  explicit LoggingFiles(FileSystem& inner) : ForwardingFileSystem(inner) {}
  int Create(const char* name, FileHandle* handle) override {
    const int result = ForwardingFileSystem::Create(name, handle);
    if (result == 0) names_[*handle] = name;
    return result;
  }
  int Seek(FileHandle handle, int64_t offset) override {
    positions_[handle] = offset;
    return ForwardingFileSystem::Seek(handle, offset);
  }
  size_t Write(FileHandle handle, const void* buffer, size_t size, int* error) override {
    log.push_back("write " + names_[handle] + " " + std::to_string(positions_[handle]));
    return ForwardingFileSystem::Write(handle, buffer, size, error);
  }
  int Commit(FileHandle handle) override {
    log.push_back("commit " + names_[handle]);
    return ForwardingFileSystem::Commit(handle);
  }
  void CommitAll(const FileHandle* handles, int count, int* results) override {
    std::string entry = "commit together";
    for (int i = 0; i < count; ++i) entry += " " + names_[handles[i]];
    log.push_back(entry);
    ForwardingFileSystem::CommitAll(handles, count, results);
    for (int i = 0; i < count; ++i) {
      const auto failing = commit_errors.find(names_[handles[i]]);
      if (failing != commit_errors.end()) results[i] = failing->second;
    }
  }

  std::vector<std::string> log;
  std::map<std::string, int> commit_errors;

 private:
  std::map<FileHandle, std::string> names_;
  std::map<FileHandle, int64_t> positions_;
};

class JointFlushTest : public IndexFixture {
 protected:
  JointFlushTest() { CreateFiles(); }

  // A fresh engine on the logging files, and the three files made anew.
  void CreateFiles() {
    StartEngine(files, platform.heap, fatal_error);
    const auto name = FileName("REGISTER.DAT");
    CreateRecordFile(data, name.Raw(), 1396);
    Create(entry, "REGISTER.I3", 2, true);
    Create(title, "REGISTER.I4", 57, true);
  }

  // A record and its keys, as an Add makes them, before the flush.
  void AddOne(RecordNumber& n) {
    const Bytes record(1396, 'R');
    InsertRecord(data, n, record.data());
    Insert(entry, MakeKey("07"), n);
    Insert(title, MakeKey("GOLF"), n);
  }

  void Flush() {
    KeyIndex* const indexes[] = {&entry, &title};
    FlushJointly(data, indexes);
  }

  LoggingFiles files{platform.files};
  RecordFile data;
  KeyIndex entry;
  KeyIndex title;
};

TEST_F(JointFlushTest, WritesAsThreeFlushesWouldThenCommitsTheThreeAtOnce) {
  RecordNumber n = 0;
  AddOne(n);
  files.log.clear();
  Flush();
  EXPECT_EQ(files.log, (std::vector<std::string>{
                           "write REGISTER.DAT 0",
                           "write REGISTER.I3 401",
                           "write REGISTER.I3 0",
                           "write REGISTER.I4 2381",
                           "write REGISTER.I4 0",
                           "commit together REGISTER.DAT REGISTER.I3 REGISTER.I4",
                       }));
  // The files on disk are what the three flushes leave.
  EXPECT_EQ(GetInt32(FileBytes("REGISTER.I3"), 8), 1) << "root page in the header";
  EXPECT_EQ(FileBytes("REGISTER.I4").size(), 2u * 2381);
  EXPECT_EQ(FileBytes("REGISTER.DAT").size(), 2u * 1396);

  // The same add flushed file by file makes the same writes, each file's
  // commit apart, and leaves the same bytes.
  const std::vector<std::string> joint_writes(files.log.begin(), files.log.end() - 1);
  const char* const names[] = {"REGISTER.DAT", "REGISTER.I3", "REGISTER.I4"};
  std::vector<Bytes> joint_bytes;
  for (const char* name : names) joint_bytes.push_back(FileBytes(name));
  CreateFiles();
  AddOne(n);
  files.log.clear();
  FlushRecordFile(data);
  FlushKeyIndex(entry);
  FlushKeyIndex(title);
  std::erase_if(files.log, [](const std::string& line) { return line.starts_with("commit "); });
  EXPECT_EQ(files.log, joint_writes);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(FileBytes(names[i]), joint_bytes[i]) << names[i];
}

struct FailureCase {
  std::map<std::string, int> commit_errors;
  std::string reported;
  uint16_t code;
};

class JointFlushFailureTest : public JointFlushTest,
                              public ::testing::WithParamInterface<FailureCase> {};

TEST_P(JointFlushFailureTest, ReportsTheFirstFailedFileInOrderAfterCommittingAll) {
  RecordNumber n = 0;
  AddOne(n);
  files.commit_errors = GetParam().commit_errors;
  files.log.clear();
  const FatalStop stop = RunToFatal([&] { Flush(); });
  ASSERT_TRUE(stop.stopped);
  EXPECT_EQ(stop.file, GetParam().reported);
  EXPECT_EQ(stop.error_code, GetParam().code);
  EXPECT_EQ(stop.record, 0);
  EXPECT_EQ(files.log.back(), "commit together REGISTER.DAT REGISTER.I3 REGISTER.I4");
}

INSTANTIATE_TEST_SUITE_P(
    Commits, JointFlushFailureTest,
    ::testing::Values(
        FailureCase{{{"REGISTER.I4", EIO}}, "REGISTER.I4", EIO},
        FailureCase{{{"REGISTER.I3", ENOSPC}, {"REGISTER.I4", EIO}}, "REGISTER.I3", ENOSPC},
        FailureCase{{{"REGISTER.DAT", EDQUOT}, {"REGISTER.I4", EIO}}, "REGISTER.DAT", EDQUOT}));

}  // namespace
}  // namespace regform
