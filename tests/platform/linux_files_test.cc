// Files on Linux in a temporary directory, beyond the contract that every
// file system keeps (file_system_contract_test.cc): the system's error
// numbers come through unchanged.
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
