// Files on Linux in a temporary directory: case-blind names, positioned
// block transfers, short reads, and the system's error numbers.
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
  void WriteAt(int64_t offset, const std::string& bytes) {
    ASSERT_EQ(files.Seek(handle, offset), 0);
    int error = -1;
    ASSERT_EQ(files.Write(handle, bytes.data(), bytes.size(), &error), bytes.size());
    ASSERT_EQ(error, 0);
  }
  std::string ReadAt(int64_t offset, size_t size, int* error) {
    EXPECT_EQ(files.Seek(handle, offset), 0);
    std::string buffer(size, '\0');
    buffer.resize(files.Read(handle, buffer.data(), size, error));
    return buffer;
  }
  void TearDown() override {
    if (handle != NoFile) files.Close(handle);
  }

  TempDir dir;
  LinuxFileSystem files;
  FileHandle handle = NoFile;
};

TEST_F(LinuxFilesTest, OpenFindsTheFileWhateverTheCase) {
  dir.Write("Register.Lod", "abc");
  for (const char* name : {"Register.Lod", "REGISTER.LOD", "register.lod", "rEgIsTeR.lOd"}) {
    ASSERT_EQ(Open(name), 0) << name;
    int error = -1;
    EXPECT_EQ(ReadAt(0, 3, &error), "abc") << name;
    files.Close(handle);
    handle = NoFile;
  }
  EXPECT_EQ(dir.Listing(), "Register.Lod");
}

TEST_F(LinuxFilesTest, CreateReplacesAMatchInAnotherCaseAndKeepsItsName) {
  dir.Write("register.dat", "old contents");
  ASSERT_EQ(Create("REGISTER.DAT"), 0);
  WriteAt(0, "new");
  EXPECT_EQ(dir.Listing(), "register.dat");
  EXPECT_EQ(dir.Read("register.dat"), "new");
}

TEST_F(LinuxFilesTest, CreateWithoutAMatchUsesTheNameAsGiven) {
  ASSERT_EQ(Create("REGISTER.I3"), 0);
  EXPECT_EQ(dir.Listing(), "REGISTER.I3");
  int error = -1;
  EXPECT_EQ(files.Length(handle, &error), 0);
  EXPECT_EQ(error, 0);
}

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

TEST_F(LinuxFilesTest, OpenOfAMissingFileIsENOENT) {
  dir.Write("REGISTER.I3", "x");
  EXPECT_EQ(Open("REGISTER.I4"), ENOENT);
  EXPECT_EQ(handle, NoFile);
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

TEST_F(LinuxFilesTest, BlocksGoWhereTheyAreSeeked) {
  ASSERT_EQ(Create("REGISTER.DAT"), 0);
  WriteAt(8, "CCCC");
  WriteAt(0, "AAAA");
  WriteAt(4, "BBBB");
  int error = -1;
  EXPECT_EQ(ReadAt(4, 4, &error), "BBBB");
  EXPECT_EQ(ReadAt(0, 12, &error), "AAAABBBBCCCC");
  EXPECT_EQ(error, 0);
  EXPECT_EQ(files.Length(handle, &error), 12);
  EXPECT_EQ(files.Commit(handle), 0);
  EXPECT_EQ(files.Close(handle), 0);
  handle = NoFile;
  EXPECT_EQ(dir.Read("REGISTER.DAT"), "AAAABBBBCCCC");
}

// Blocks read one after the other without a Seek in between (the load
// utility reads its flat file so) follow each other, and a descriptor number
// used again starts at the beginning of its new file.
TEST_F(LinuxFilesTest, TransfersAdvanceThePositionAndNewFilesStartAtZero) {
  dir.Write("REGISTER.LOD", "AAAABBBBCC");
  ASSERT_EQ(Open("REGISTER.LOD"), 0);
  int error = -1;
  char block[4];
  std::string seen;
  for (size_t n; (n = files.Read(handle, block, 4, &error)) > 0;) seen += std::string(block, n);
  EXPECT_EQ(seen, "AAAABBBBCC");
  ASSERT_EQ(files.Close(handle), 0);
  handle = NoFile;
  dir.Write("OTHER.DAT", "0123");
  ASSERT_EQ(Open("OTHER.DAT"), 0);
  EXPECT_EQ(files.Read(handle, block, 4, &error), 4u);
  EXPECT_EQ(std::string(block, 4), "0123");
  ASSERT_EQ(files.Write(handle, "45", 2, &error), 2u);
  EXPECT_EQ(dir.Read("OTHER.DAT"), "012345");
}

TEST_F(LinuxFilesTest, ReadPastTheEndIsShortWithoutError) {
  dir.Write("REGISTER.DAT", "0123456789");
  ASSERT_EQ(Open("REGISTER.DAT"), 0);
  int error = -1;
  EXPECT_EQ(ReadAt(6, 8, &error), "6789");
  EXPECT_EQ(error, 0);
  EXPECT_EQ(ReadAt(20, 8, &error), "");
  EXPECT_EQ(error, 0);
}

TEST_F(LinuxFilesTest, ReadOnlyFileRefusesWrites) {
  dir.Write("REGISTER.LOD", "data");
  ASSERT_EQ(files.OpenReadOnly((dir / "register.lod").c_str(), &handle), 0);
  int error = 0;
  EXPECT_EQ(files.Write(handle, "xx", 2, &error), 0u);
  EXPECT_EQ(error, EBADF);
  EXPECT_EQ(dir.Read("REGISTER.LOD"), "data");
}

}  // namespace
}  // namespace regform
