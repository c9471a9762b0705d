// Files on Linux in a temporary directory, beyond the contract that every
// file system keeps (file_system_contract_test.cc): new files are their
// owner's only, the system's error numbers come through unchanged, and
// anything but a regular file is refused without waiting.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/linux/files.h"
#include "tests/platform/temp_dir.h"

namespace regform {
namespace {

class LinuxFilesTest : public testing::Test {
 protected:
  int Create(const std::string& name) { return files.Create((dir / name).c_str(), &handle); }
  int Open(const std::string& name) { return files.Open((dir / name).c_str(), &handle); }
  void TearDown() override {
    if (handle != NoFile) files.Close(handle);
  }

  TempDir dir;
  LinuxFileSystem files;
  FileHandle handle = NoFile;
};

// Whatever the umask lets through, a new file is its owner's only; a file
// that Create replaces keeps the mode it had (in any case of its name).
TEST_F(LinuxFilesTest, NewFilesAreTheOwnersOnlyAndReplacedOnesKeepTheirMode) {
  dir.Write("register.i4", "old");
  ASSERT_EQ(chmod((dir / "register.i4").c_str(), 0644), 0);
  const mode_t old_mask = umask(0);
  for (const char* name : {"REGISTER.DAT", "REGISTER.Lod", "VACCESS.ERR", "REGISTER.I4"}) {
    ASSERT_EQ(Create(name), 0) << name;
    files.Close(handle);
    handle = NoFile;
  }
  umask(old_mask);
  const struct {
    const char* name;
    mode_t mode;
  } expected[] = {
      {"REGISTER.DAT", 0600}, {"REGISTER.Lod", 0600}, {"VACCESS.ERR", 0600}, {"register.i4", 0644}};
  for (const auto& file : expected) {
    struct stat info;
    ASSERT_EQ(stat((dir / file.name).c_str(), &info), 0) << file.name;
    EXPECT_EQ(info.st_mode & 0777, file.mode) << file.name;
  }
}

TEST_F(LinuxFilesTest, SystemErrorsComeThroughUnchanged) {
  EXPECT_EQ(files.Create((dir / "no-such-dir/REGISTER.DAT").c_str(), &handle), ENOENT);
  ASSERT_EQ(mkdir((dir / "REGISTER.DAT").c_str(), 0755), 0);
  EXPECT_EQ(Open("register.dat"), EISDIR);
  EXPECT_EQ(Create("Register.Dat"), EISDIR);
  EXPECT_EQ(files.Close(1000), EBADF);
  EXPECT_EQ(files.Commit(1000), EBADF);
  // A position is only recorded; a bad descriptor shows at the transfer.
  EXPECT_EQ(files.Seek(1000, -1), EINVAL);
  EXPECT_EQ(files.Seek(1000, 0), 0);
  int error = 0;
  char byte = 0;
  EXPECT_EQ(files.Read(1000, &byte, 1, &error), 0u);
  EXPECT_EQ(error, EBADF);
  EXPECT_EQ(files.Length(1000, &error), -1);
  EXPECT_EQ(error, EBADF);
}

// A FIFO, a directory or a device under a database file's name is refused at
// once by every way of opening (a FIFO without a writer would otherwise
// block the open for good), and is left as it was.
TEST_F(LinuxFilesTest, WhatIsNoRegularFileIsRefusedAtOnce) {
  ASSERT_EQ(mkfifo((dir / "REGISTER.I3").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir / "REGISTER.I4").c_str(), 0700), 0);
  const struct {
    std::string path;
    int open, open_read_only, create;  // 0: not tried
  } cases[] = {
      {dir / "register.i3", NotRegularFile, NotRegularFile, NotRegularFile},
      {dir / "REGISTER.I4", EISDIR, NotRegularFile, EISDIR},
      {"/dev/null", NotRegularFile, NotRegularFile, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(files.Open(c.path.c_str(), &handle), c.open);
    EXPECT_EQ(handle, NoFile);
    EXPECT_EQ(files.OpenReadOnly(c.path.c_str(), &handle), c.open_read_only);
    EXPECT_EQ(handle, NoFile);
    if (c.create != 0) {
      EXPECT_EQ(files.Create(c.path.c_str(), &handle), c.create);
      EXPECT_EQ(handle, NoFile);
    }
  }
  struct stat info;
  ASSERT_EQ(stat((dir / "REGISTER.I3").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

}  // namespace
}  // namespace regform
