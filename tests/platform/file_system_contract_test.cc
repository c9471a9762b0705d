// The contract every FileSystem keeps, run against each implementation: the
// Linux file system in a temporary directory and the in-memory fake. Names
// are case-blind; Create truncates and keeps an existing entry's name;
// transfers happen at the position set by Seek and advance it; a read past
// the end is short without an error; writes past the end make the file
// longer (a gap reads as zeros); a truncation cuts a file by name; a
// read-only file refuses writes; errors are
// the system's numbers. A new implementation gets the whole suite by adding
// a harness to FileSystemKinds.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/files.h"
#include "platform/testing/fake_platform.h"
#include "tests/support/kind_name.h"
#include "tests/support/temp_dir.h"

namespace regform {
namespace {

// The Linux file system on a fresh temporary directory.
class LinuxHarness {
 public:
  static constexpr const char* Name = "Linux";
  FileSystem& files() { return files_; }
  std::string Path(const std::string& name) const { return dir_ / name; }
  void Plant(const std::string& name, const std::string& bytes) { dir_.Write(name, bytes); }
  std::string Contents(const std::string& name) const { return dir_.Read(name); }
  std::string Listing() const { return dir_.Listing(); }

 private:
  TempDir dir_;
  LinuxFileSystem files_;
};

// The in-memory fake, its names standing for themselves.
class FakeHarness {
 public:
  static constexpr const char* Name = "Fake";
  FileSystem& files() { return files_; }
  std::string Path(const std::string& name) const { return name; }
  void Plant(const std::string& name, const std::string& bytes) {
    files_.ContentsExactly(name).assign(bytes.begin(), bytes.end());
  }
  std::string Contents(const std::string& name) {
    const std::vector<uint8_t>& bytes = files_.Contents(name);
    return std::string(bytes.begin(), bytes.end());
  }
  std::string Listing() const { return SortedListing(files_.Names()); }

 private:
  FakeFileSystem files_;
};

template <typename Harness>
class FileSystemContract : public testing::Test {
 protected:
  FileSystem& files() { return harness.files(); }
  int Create(const std::string& name) {
    return files().Create(harness.Path(name).c_str(), &handle);
  }
  int Open(const std::string& name) { return files().Open(harness.Path(name).c_str(), &handle); }
  int OpenReadOnly(const std::string& name) {
    return files().OpenReadOnly(harness.Path(name).c_str(), &handle);
  }
  void WriteAt(int64_t offset, const std::string& bytes) {
    ASSERT_EQ(files().Seek(handle, offset), 0);
    int error = -1;
    ASSERT_EQ(files().Write(handle, bytes.data(), bytes.size(), &error), bytes.size());
    ASSERT_EQ(error, 0);
  }
  std::string ReadAt(int64_t offset, size_t size, int* error) {
    EXPECT_EQ(files().Seek(handle, offset), 0);
    std::string buffer(size, '\0');
    buffer.resize(files().Read(handle, buffer.data(), size, error));
    return buffer;
  }
  void CloseHandle() {
    ASSERT_EQ(files().Close(handle), 0);
    handle = NoFile;
  }
  void TearDown() override {
    if (handle != NoFile) files().Close(handle);
  }

  Harness harness;
  FileHandle handle = NoFile;
};

using FileSystemKinds = testing::Types<LinuxHarness, FakeHarness>;
TYPED_TEST_SUITE(FileSystemContract, FileSystemKinds, KindName);

TYPED_TEST(FileSystemContract, OpenFindsTheFileWhateverTheCase) {
  this->harness.Plant("Register.Lod", "abc");
  for (const char* name : {"Register.Lod", "REGISTER.LOD", "register.lod", "rEgIsTeR.lOd"}) {
    ASSERT_EQ(this->Open(name), 0) << name;
    int error = -1;
    EXPECT_EQ(this->ReadAt(0, 3, &error), "abc") << name;
    this->CloseHandle();
  }
  EXPECT_EQ(this->harness.Listing(), "Register.Lod");
}

// A name finds the entry of exactly that name when there is one, and else
// one that matches ignoring case; two spellings beside each other are two
// files.
TYPED_TEST(FileSystemContract, FindNameGivesTheEntryAnOpenFinds) {
  this->harness.Plant("REGISTER.DAT", "upper");
  this->harness.Plant("REGISTER.dat", "mixed");
  this->harness.Plant("register.i3", "index");
  const struct {
    const char* name;
    const char* found;  // null: none
  } cases[] = {
      {"REGISTER.DAT", "REGISTER.DAT"},
      {"REGISTER.dat", "REGISTER.dat"},
      {"REGISTER.I3", "register.i3"},
      {"REGISTER.I4", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char found[256] = "";
    const bool there =
        this->files().FindName(this->harness.Path(c.name).c_str(), found, sizeof found);
    ASSERT_EQ(there, c.found != nullptr);
    if (!there) continue;
    EXPECT_EQ(std::string(found), this->harness.Path(c.found));
    ASSERT_EQ(this->Open(c.name), 0);
    int error = -1;
    EXPECT_EQ(this->ReadAt(0, 5, &error), this->harness.Contents(c.found).substr(0, 5));
    this->CloseHandle();
  }
}

TYPED_TEST(FileSystemContract, CreateReplacesAMatchInAnotherCaseAndKeepsItsName) {
  this->harness.Plant("register.dat", "old contents");
  ASSERT_EQ(this->Create("REGISTER.DAT"), 0);
  this->WriteAt(0, "new");
  EXPECT_EQ(this->harness.Listing(), "register.dat");
  EXPECT_EQ(this->harness.Contents("register.dat"), "new");
}

TYPED_TEST(FileSystemContract, CreateWithoutAMatchUsesTheNameAsGivenAndStartsEmpty) {
  ASSERT_EQ(this->Create("REGISTER.I3"), 0);
  EXPECT_EQ(this->harness.Listing(), "REGISTER.I3");
  int error = -1;
  EXPECT_EQ(this->files().Length(this->handle, &error), 0);
  EXPECT_EQ(error, 0);
}

TYPED_TEST(FileSystemContract, OpenOfAMissingFileIsENOENTAndGivesNoHandle) {
  this->harness.Plant("REGISTER.I3", "x");
  EXPECT_EQ(this->Open("REGISTER.I4"), ENOENT);
  EXPECT_EQ(this->handle, NoFile);
  EXPECT_EQ(this->OpenReadOnly("REGISTER.I4"), ENOENT);
  EXPECT_EQ(this->handle, NoFile);
}

TYPED_TEST(FileSystemContract, BlocksGoWhereTheyAreSeekedAndTheFileGrows) {
  ASSERT_EQ(this->Create("REGISTER.DAT"), 0);
  this->WriteAt(8, "CCCC");
  int error = -1;
  EXPECT_EQ(this->files().Length(this->handle, &error), 12);
  EXPECT_EQ(this->ReadAt(0, 8, &error), std::string(8, '\0')) << "a gap reads as zeros";
  this->WriteAt(0, "AAAA");
  this->WriteAt(4, "BBBB");
  EXPECT_EQ(this->ReadAt(4, 4, &error), "BBBB");
  EXPECT_EQ(this->ReadAt(0, 12, &error), "AAAABBBBCCCC");
  EXPECT_EQ(error, 0);
  EXPECT_EQ(this->files().Length(this->handle, &error), 12);
  this->WriteAt(12, "DD");
  EXPECT_EQ(this->files().Length(this->handle, &error), 14);
  EXPECT_EQ(this->files().Commit(this->handle), 0);
  this->CloseHandle();
  EXPECT_EQ(this->harness.Contents("REGISTER.DAT"), "AAAABBBBCCCCDD");
}

// Blocks read one after the other without a Seek in between (the load
// utility reads its flat file so) follow each other, and a handle opened
// later starts at the beginning of its own file.
TYPED_TEST(FileSystemContract, TransfersAdvanceThePositionAndNewHandlesStartAtZero) {
  this->harness.Plant("REGISTER.LOD", "AAAABBBBCC");
  ASSERT_EQ(this->Open("REGISTER.LOD"), 0);
  int error = -1;
  char block[4];
  std::string seen;
  for (size_t n; (n = this->files().Read(this->handle, block, 4, &error)) > 0;) {
    seen += std::string(block, n);
  }
  EXPECT_EQ(seen, "AAAABBBBCC");
  this->CloseHandle();
  this->harness.Plant("OTHER.DAT", "0123");
  ASSERT_EQ(this->Open("OTHER.DAT"), 0);
  EXPECT_EQ(this->files().Read(this->handle, block, 4, &error), 4u);
  EXPECT_EQ(std::string(block, 4), "0123");
  ASSERT_EQ(this->files().Write(this->handle, "45", 2, &error), 2u);
  this->CloseHandle();
  EXPECT_EQ(this->harness.Contents("OTHER.DAT"), "012345");
}

TYPED_TEST(FileSystemContract, ReadPastTheEndIsShortWithoutError) {
  this->harness.Plant("REGISTER.DAT", "0123456789");
  ASSERT_EQ(this->Open("REGISTER.DAT"), 0);
  int error = -1;
  EXPECT_EQ(this->ReadAt(6, 8, &error), "6789");
  EXPECT_EQ(error, 0);
  EXPECT_EQ(this->ReadAt(20, 8, &error), "");
  EXPECT_EQ(error, 0);
}

// Another program may cut a file short while it is open: reads then see the
// new end, not the old contents.
TYPED_TEST(FileSystemContract, ReadsSeeAFileCutShortMeanwhile) {
  this->harness.Plant("REGISTER.DAT", "0123456789");
  ASSERT_EQ(this->Open("REGISTER.DAT"), 0);
  int error = -1;
  EXPECT_EQ(this->ReadAt(0, 10, &error), "0123456789");
  this->harness.Plant("REGISTER.DAT", "01234");
  EXPECT_EQ(this->ReadAt(0, 10, &error), "01234");
  EXPECT_EQ(error, 0);
  EXPECT_EQ(this->files().Length(this->handle, &error), 5);
}

// The same when the file spans many pages and the cut falls in its middle,
// and when the file grows meanwhile: reads see the file as it is now.
TYPED_TEST(FileSystemContract, ReadsSeeAFileCutOrGrownByPagesMeanwhile) {
  std::string bytes(3 * 4096 + 100, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char('a' + i % 26);
  this->harness.Plant("REGISTER.DAT", bytes);
  ASSERT_EQ(this->Open("REGISTER.DAT"), 0);
  int error = -1;
  EXPECT_EQ(this->ReadAt(8192, 100, &error), bytes.substr(8192, 100));
  this->harness.Plant("REGISTER.DAT", bytes.substr(0, 5000));
  EXPECT_EQ(this->ReadAt(8192, 100, &error), "") << "a page wholly past the new end";
  EXPECT_EQ(error, 0);
  EXPECT_EQ(this->ReadAt(4000, 2000, &error), bytes.substr(4000, 1000));
  EXPECT_EQ(error, 0);
  EXPECT_EQ(this->ReadAt(0, 100, &error), bytes.substr(0, 100));
  this->harness.Plant("REGISTER.DAT", bytes + "tail");
  EXPECT_EQ(this->ReadAt(bytes.size() - 2, 10, &error), bytes.substr(bytes.size() - 2) + "tail");
  EXPECT_EQ(this->files().Length(this->handle, &error), int64_t(bytes.size() + 4));
}

// What one handle writes, another handle of the same file reads at once,
// also where the write made the file longer.
TYPED_TEST(FileSystemContract, AnotherHandleReadsWhatWasWritten) {
  this->harness.Plant("REGISTER.DAT", std::string(5000, 'x'));
  ASSERT_EQ(this->Open("REGISTER.DAT"), 0);
  FileHandle reader = NoFile;
  ASSERT_EQ(this->files().OpenReadOnly(this->harness.Path("REGISTER.DAT").c_str(), &reader), 0);
  int error = -1;
  char got[8] = {};
  ASSERT_EQ(this->files().Read(reader, got, 4, &error), 4u);
  this->WriteAt(1, "ABC");
  this->WriteAt(9000, "END");
  ASSERT_EQ(this->files().Seek(reader, 0), 0);
  ASSERT_EQ(this->files().Read(reader, got, 4, &error), 4u);
  EXPECT_EQ(std::string(got, 4), "xABC");
  ASSERT_EQ(this->files().Seek(reader, 8999), 0);
  EXPECT_EQ(this->files().Read(reader, got, 8, &error), 4u);
  EXPECT_EQ(std::string(got, 4), std::string("\0END", 4));
  EXPECT_EQ(this->files().Close(reader), 0);
}

// Several files committed at once: each gets its own result, in the order
// given, also when there are more files than run together.
TYPED_TEST(FileSystemContract, CommitAllGivesEachFileItsOwnResult) {
  FileHandle handles[6];
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(
        this->files().Create(this->harness.Path("FILE" + std::to_string(i)).c_str(), &handles[i]),
        0);
    int error = 0;
    ASSERT_EQ(this->files().Write(handles[i], "data", 4, &error), 4u);
  }
  ASSERT_EQ(this->files().Close(handles[1]), 0);
  ASSERT_EQ(this->files().Close(handles[4]), 0);
  int results[6] = {-1, -1, -1, -1, -1, -1};
  this->files().CommitAll(handles, 6, results);
  EXPECT_EQ(std::vector<int>(results, results + 6), std::vector<int>({0, EBADF, 0, 0, EBADF, 0}));
  this->files().CommitAll(handles, 1, results);
  EXPECT_EQ(results[0], 0);
  for (int i : {0, 2, 3, 5}) EXPECT_EQ(this->files().Close(handles[i]), 0);
  EXPECT_EQ(this->harness.Contents("FILE5"), "data");
}

// Bulk writes change no byte: writes in any order, over the end and with
// gaps, read back at once; the length is what the writes made it; a commit
// on the way and the end of the bulk writes leave the file exactly so, and
// so does a close without an end.
TYPED_TEST(FileSystemContract, BulkWritesLeaveTheBytesThatUsualWritesLeave) {
  std::string model = "HEADER";
  auto write = [&](int64_t offset, const std::string& bytes) {
    this->WriteAt(offset, bytes);
    if (model.size() < offset + bytes.size()) model.resize(offset + bytes.size(), '\0');
    model.replace(offset, bytes.size(), bytes);
  };
  for (bool end_by_close : {false, true}) {
    model = "HEADER";
    ASSERT_EQ(this->Create("REGISTER.I4"), 0);
    this->WriteAt(0, model);
    ASSERT_EQ(this->files().BeginBulkWrites(this->handle), 0);
    write(3 * 2381, std::string(2381, 'c'));
    write(2381, std::string(2381, 'a'));
    write(2381 + 100, "overwritten");
    int error = -1;
    EXPECT_EQ(this->ReadAt(2381 + 95, 20, &error), model.substr(2381 + 95, 20));
    EXPECT_EQ(this->ReadAt(4 * 2381 - 5, 20, &error), model.substr(4 * 2381 - 5));
    EXPECT_EQ(this->files().Length(this->handle, &error), int64_t(model.size()));
    EXPECT_EQ(this->files().Commit(this->handle), 0);
    EXPECT_EQ(this->harness.Contents("REGISTER.I4"), model) << "after a commit";
    write(5 * 1024 * 1024 + 7, "far");
    write(0, "H");
    if (!end_by_close) {
      EXPECT_EQ(this->files().EndBulkWrites(this->handle), 0);
      EXPECT_EQ(this->harness.Contents("REGISTER.I4"), model) << "after the end";
      write(model.size(), "after");
    }
    this->CloseHandle();
    EXPECT_EQ(this->harness.Contents("REGISTER.I4"), model) << "after the close";
  }
}

// A write in place either fills exactly the bytes asked for, or does
// nothing and leaves the caller to write as usual: the file ends the same.
TYPED_TEST(FileSystemContract, AWriteInPlaceFillsTheBytesOrDoesNothing) {
  ASSERT_EQ(this->Create("REGISTER.I4"), 0);
  this->WriteAt(0, "HEAD");
  ASSERT_EQ(this->files().BeginBulkWrites(this->handle), 0);
  const std::string bytes = "ABCDEF";
  auto fill = [](uint8_t* to, void* context) {
    const std::string& from = *static_cast<const std::string*>(context);
    std::memcpy(to, from.data(), from.size());
  };
  int error = -1;
  const bool in_place = this->files().WriteInPlace(this->handle, 10, bytes.size(), fill,
                                                   const_cast<std::string*>(&bytes), &error);
  if (in_place) {
    EXPECT_EQ(error, 0);
  } else {
    EXPECT_EQ(this->harness.Contents("REGISTER.I4"), "HEAD") << "nothing done";
    this->WriteAt(10, bytes);
  }
  EXPECT_EQ(this->ReadAt(0, 20, &error), std::string("HEAD\0\0\0\0\0\0ABCDEF", 16));
  EXPECT_EQ(this->files().EndBulkWrites(this->handle), 0);
  this->CloseHandle();
  EXPECT_EQ(this->harness.Contents("REGISTER.I4"), std::string("HEAD\0\0\0\0\0\0ABCDEF", 16));
}

TYPED_TEST(FileSystemContract, ReadOnlyFileRefusesWrites) {
  this->harness.Plant("REGISTER.LOD", "data");
  ASSERT_EQ(this->OpenReadOnly("register.lod"), 0);
  int error = 0;
  EXPECT_EQ(this->files().Write(this->handle, "xx", 2, &error), 0u);
  EXPECT_EQ(error, EBADF);
  this->CloseHandle();
  EXPECT_EQ(this->harness.Contents("REGISTER.LOD"), "data");
}

// A rename replaces the entry the new name matches in any case and keeps
// that entry's name, as Create does; without a match the new name is taken
// as given. The old name is gone either way.
TYPED_TEST(FileSystemContract, RenameReplacesTheTargetWhateverItsCase) {
  this->harness.Plant("register.lod", "old dump");
  this->harness.Plant("REGISTER.Lod.new", "new dump");
  const std::string from = this->harness.Path("REGISTER.Lod.new");
  EXPECT_EQ(this->files().Rename(from.c_str(), this->harness.Path("REGISTER.Lod").c_str()), 0);
  EXPECT_EQ(this->harness.Listing(), "register.lod");
  EXPECT_EQ(this->harness.Contents("register.lod"), "new dump");

  this->harness.Plant("A.NEW", "a");
  EXPECT_EQ(this->files().Rename(this->harness.Path("a.new").c_str(),
                                 this->harness.Path("B.Lod").c_str()),
            0);
  EXPECT_EQ(this->harness.Listing(), "B.Lod register.lod");
  EXPECT_EQ(this->harness.Contents("B.Lod"), "a");
}

TYPED_TEST(FileSystemContract, RenameAndRemoveOfAMissingFileAreENOENTAndChangeNothing) {
  this->harness.Plant("REGISTER.Lod", "dump");
  EXPECT_EQ(this->files().Rename(this->harness.Path("REGISTER.Lod.new").c_str(),
                                 this->harness.Path("REGISTER.Lod").c_str()),
            ENOENT);
  EXPECT_EQ(this->files().Remove(this->harness.Path("REGISTER.Lod.new").c_str()), ENOENT);
  EXPECT_EQ(this->harness.Listing(), "REGISTER.Lod");
  EXPECT_EQ(this->harness.Contents("REGISTER.Lod"), "dump");
  EXPECT_EQ(this->files().Remove(this->harness.Path("register.LOD").c_str()), 0);
  EXPECT_EQ(this->harness.Listing(), "");
}

// Truncate finds its file whatever the case of the name, keeps the bytes
// before the cut and nothing after; a missing file is ENOENT.
TYPED_TEST(FileSystemContract, TruncateKeepsTheBytesBeforeTheCutWhateverTheCase) {
  this->harness.Plant("REGISTER.DAT", "header+record+added");
  EXPECT_EQ(this->files().Truncate(this->harness.Path("register.dat").c_str(), 13), 0);
  EXPECT_EQ(this->harness.Listing(), "REGISTER.DAT");
  EXPECT_EQ(this->harness.Contents("REGISTER.DAT"), "header+record");
  EXPECT_EQ(this->files().Truncate(this->harness.Path("REGISTER.DAT").c_str(), 0), 0);
  EXPECT_EQ(this->harness.Contents("REGISTER.DAT"), "");
  EXPECT_EQ(this->files().Truncate(this->harness.Path("REGISTER.I3").c_str(), 0), ENOENT);
  EXPECT_EQ(this->harness.Listing(), "REGISTER.DAT");
}

TYPED_TEST(FileSystemContract, ANegativePositionAndAClosedHandleAreErrors) {
  ASSERT_EQ(this->Create("REGISTER.DAT"), 0);
  EXPECT_EQ(this->files().Seek(this->handle, -1), EINVAL);
  const FileHandle closed = this->handle;
  this->CloseHandle();
  EXPECT_EQ(this->files().Close(closed), EBADF);
  EXPECT_EQ(this->files().Commit(closed), EBADF);
  int error = 0;
  EXPECT_EQ(this->files().Length(closed, &error), -1);
  EXPECT_EQ(error, EBADF);
}

}  // namespace
}  // namespace regform
