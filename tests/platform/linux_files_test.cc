// Files on Linux in a temporary directory, beyond the contract that every
// file system keeps (file_system_contract_test.cc): new files are their
// owner's only, and the system's error numbers come through unchanged.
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

}  // namespace
}  // namespace regform
