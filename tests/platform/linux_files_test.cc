// Files on Linux in a temporary directory, beyond the contract that every
// file system keeps (file_system_contract_test.cc): new files are their
// owner's only, the system's error numbers come through unchanged, and
// anything but a regular file is refused without waiting; reads come from
// the file's mapping, a cut made meanwhile turns into a short read through
// the SIGBUS guard, and a SIGBUS anywhere else still ends the process; a file
// that cannot be mapped is read through the system; bulk writes go into the
// mapping; files are committed together on threads of their own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/bus_guard.h"
#include "platform/linux/files.h"
#include "platform/linux/mapped_file.h"
#include "platform/linux/parallel_commit.h"
#include "tests/support/temp_dir.h"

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

// Create and Rename cut or replace only the program's own regular files: a
// symbolic link (to a file or to nothing) under the name is refused and
// nothing is written through it; another user's file is refused as well
// (when the test can give one away, as root).
TEST_F(LinuxFilesTest, OnlyOwnRegularFilesAreCutOrReplaced) {
  TempDir elsewhere;
  elsewhere.Write("secret", "not ours to cut");
  ASSERT_EQ(symlink((elsewhere / "secret").c_str(), (dir / "VACCESS.ERR").c_str()), 0);
  ASSERT_EQ(symlink((elsewhere / "none").c_str(), (dir / "REGISTER.Lod.new").c_str()), 0);
  ASSERT_EQ(symlink((elsewhere / "secret").c_str(), (dir / "REGISTER.Lod").c_str()), 0);
  dir.Write("REGISTER.I3", "someone else's");
  const bool give_away = geteuid() == 0;
  if (give_away) {
    ASSERT_EQ(chown((dir / "REGISTER.I3").c_str(), 65534, 65534), 0);
  }
  EXPECT_EQ(Create("VACCESS.ERR"), SymbolicLink);
  EXPECT_EQ(Create("vaccess.err"), SymbolicLink);
  EXPECT_EQ(Create("REGISTER.Lod.new"), SymbolicLink);
  EXPECT_EQ(handle, NoFile);
  EXPECT_EQ(elsewhere.Listing(), "secret") << "nothing made through a link to nothing";
  if (give_away) {
    EXPECT_EQ(Create("REGISTER.I3"), NotOwnFile);
    EXPECT_EQ(dir.Read("REGISTER.I3"), "someone else's");
  }
  dir.Write("DUMP.NEW", "new dump");
  EXPECT_EQ(files.Rename((dir / "DUMP.NEW").c_str(), (dir / "REGISTER.Lod").c_str()), SymbolicLink);
  if (give_away) {
    EXPECT_EQ(files.Rename((dir / "DUMP.NEW").c_str(), (dir / "REGISTER.I3").c_str()), NotOwnFile);
  }
  EXPECT_EQ(dir.Read("DUMP.NEW"), "new dump");
  EXPECT_EQ(elsewhere.Read("secret"), "not ours to cut");
  EXPECT_EQ(dir.Listing(), "DUMP.NEW REGISTER.I3 REGISTER.Lod REGISTER.Lod.new VACCESS.ERR");
  // The program's own file is cut as ever.
  dir.Write("REGISTER.I4", "old");
  ASSERT_EQ(Create("REGISTER.I4"), 0);
  EXPECT_EQ(dir.Read("REGISTER.I4"), "");
}

// The mapping itself serves the reads (not the fallback), also after a cut
// by whole pages, which the guard turns into a short read.
TEST_F(LinuxFilesTest, AMappedFileServesReadsAndACutMakesThemShort) {
  const std::string bytes(5 * 4096, 'm');
  dir.Write("REGISTER.DAT", bytes);
  const int fd = ::open((dir / "REGISTER.DAT").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  MappedFile mapped;
  ASSERT_TRUE(mapped.Map(fd));
  char got[100] = {};
  size_t moved = 0;
  int error = -1;
  ASSERT_TRUE(mapped.Read(4096 * 3, got, sizeof got, &moved, &error));
  EXPECT_EQ(moved, sizeof got);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(std::string(got, 3), "mmm");
  ASSERT_EQ(::truncate((dir / "REGISTER.DAT").c_str(), 4096 + 10), 0);
  ASSERT_TRUE(mapped.Read(4096 * 3, got, sizeof got, &moved, &error));
  EXPECT_EQ(moved, 0u);
  EXPECT_EQ(error, 0);
  ASSERT_TRUE(mapped.Read(4096, got, sizeof got, &moved, &error));
  EXPECT_EQ(moved, 10u);
  EXPECT_FALSE(mapped.Read(MappedFile::Reserve - 4, got, 8, &moved, &error))
      << "past the reserve the caller reads through the system";
  mapped.Unmap();
  ::close(fd);
}

TEST_F(LinuxFilesTest, AGuardedCopyFromAPagePastTheEndFails) {
  dir.Write("SHORT.DAT", "abc");
  const int fd = ::open((dir / "SHORT.DAT").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  InstallBusGuard();
  char* map = static_cast<char*>(::mmap(nullptr, 3 * 4096, PROT_READ, MAP_SHARED, fd, 0));
  ASSERT_NE(map, MAP_FAILED);
  char got[8] = {};
  EXPECT_TRUE(GuardedCopy(got, map, 3));
  EXPECT_EQ(std::string(got, 3), "abc");
  EXPECT_FALSE(GuardedCopy(got, map + 4096, 8));
  EXPECT_FALSE(GuardedCopy(got, map + 2 * 4096, 8)) << "the guard works again after a fault";
  EXPECT_TRUE(GuardedCopy(got, map + 1, 2));
  ::munmap(map, 3 * 4096);
  ::close(fd);
}

// Outside a guarded copy a SIGBUS is what it always was: the end of the
// process.
TEST_F(LinuxFilesTest, ASigbusOutsideAGuardedCopyStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  dir.Write("SHORT.DAT", "abc");
  const std::string path = dir / "SHORT.DAT";
  EXPECT_DEATH(
      {
        InstallBusGuard();
        const int fd = ::open(path.c_str(), O_RDONLY);
        volatile char* map =
            static_cast<char*>(::mmap(nullptr, 2 * 4096, PROT_READ, MAP_SHARED, fd, 0));
        char byte = map[4096];
        std::fprintf(stderr, "read %d\n", byte);
      },
      "");
}

volatile sig_atomic_t cut_read_was_short = 0;

void ExitOnBus(int) {
  _exit(cut_read_was_short ? 7 : 8);
}

// A SIGBUS handler installed after the guard (the terminal's, which puts the
// screen back on a crash) does not push the guard aside for good: the next
// file opened puts it back in front, so a cut still makes a read short, and
// every other SIGBUS goes on to that handler.
TEST_F(LinuxFilesTest, TheNextOpenPutsTheGuardInFrontOfALaterHandler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  dir.Write("REGISTER.DAT", std::string(3 * 4096, 'm'));
  const std::string path = dir / "REGISTER.DAT";
  EXPECT_EXIT(
      {
        FileHandle first = NoFile;
        FileHandle second = NoFile;
        if (files.OpenReadOnly(path.c_str(), &first) != 0) _exit(1);
        std::signal(SIGBUS, ExitOnBus);
        if (files.OpenReadOnly(path.c_str(), &second) != 0) _exit(1);
        if (::truncate(path.c_str(), 10) != 0) _exit(1);
        char got[100];
        int error = -1;
        files.Seek(second, 4096);
        cut_read_was_short = files.Read(second, got, sizeof got, &error) == 0 && error == 0;
        const int fd = ::open(path.c_str(), O_RDONLY);
        volatile char* map =
            static_cast<char*>(::mmap(nullptr, 2 * 4096, PROT_READ, MAP_SHARED, fd, 0));
        char byte = map[4096];
        std::fprintf(stderr, "read %d\n", byte);
      },
      testing::ExitedWithCode(7), "");
}

std::set<std::string> ThreadsOfThisProcess() {
  std::set<std::string> threads;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    threads.insert(entry.path().filename());
  }
  return threads;
}

// The signals a thread blocks, as /proc shows them (a hexadecimal mask).
std::string BlockedSignals(const std::string& thread) {
  std::ifstream status("/proc/self/task/" + thread + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigBlk:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 7));
  }
  return "";
}

// The threads that commit files together are started at the first joint
// commit, reused by every later one, block every signal, and end with the
// file system.
TEST_F(LinuxFilesTest, CommitThreadsAreStartedOnceAndEndWithTheFileSystem) {
  const std::set<std::string> before = ThreadsOfThisProcess();
  FileHandle handles[3];
  {
    LinuxFileSystem own;
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(own.Create((dir / ("F" + std::to_string(i))).c_str(), &handles[i]), 0);
    }
    int results[3] = {-1, -1, -1};
    own.CommitAll(handles, 1, results);
    EXPECT_EQ(ThreadsOfThisProcess(), before) << "one file needs no thread";
    own.CommitAll(handles, 3, results);
    const std::set<std::string> with_workers = ThreadsOfThisProcess();
    EXPECT_EQ(with_workers.size(), before.size() + ParallelCommit::MaxFiles - 1);
    own.CommitAll(handles, 3, results);
    EXPECT_EQ(ThreadsOfThisProcess(), with_workers);
    EXPECT_EQ(std::vector<int>(results, results + 3), std::vector<int>({0, 0, 0}));
    for (const std::string& thread : with_workers) {
      if (before.count(thread) != 0) continue;
      // Bit n - 1 stands for signal n. SIGKILL and SIGSTOP cannot be
      // blocked; the C library's own two (32, 33) are blocked only while a
      // thread starts.
      const uint64_t blocked = std::stoull(BlockedSignals(thread), nullptr, 16);
      const uint64_t required =
          ~((uint64_t{1} << (SIGKILL - 1)) | (uint64_t{1} << (SIGSTOP - 1)) | (uint64_t{3} << 31));
      EXPECT_EQ(blocked & required, required) << std::hex << blocked;
    }
    for (FileHandle handle : handles) own.Close(handle);
  }
  EXPECT_EQ(ThreadsOfThisProcess(), before);
}

int64_t SizeOnDisk(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? int64_t(info.st_size) : -1;
}

// Bulk writes go into the mapping: the file grows ahead of them in steps
// and is cut back to its contents at the end.
TEST_F(LinuxFilesTest, BulkWritesGoIntoTheMappingAndTheFileIsCutBackAtTheEnd) {
  ASSERT_EQ(Create("REGISTER.I3"), 0);
  ASSERT_EQ(files.BeginBulkWrites(handle), 0);
  int error = 0;
  ASSERT_EQ(files.Write(handle, "0123456789", 10, &error), 10u);
  EXPECT_EQ(SizeOnDisk(dir / "REGISTER.I3"), MappedFile::GrowthStep);
  EXPECT_EQ(files.Length(handle, &error), 10);
  EXPECT_EQ(files.EndBulkWrites(handle), 0);
  EXPECT_EQ(SizeOnDisk(dir / "REGISTER.I3"), 10);
  EXPECT_EQ(dir.Read("REGISTER.I3"), "0123456789");
}

// Writes in place go into the mapping while it takes the writes, and only
// then.
TEST_F(LinuxFilesTest, WritesInPlaceOnlyUnderBulkWrites) {
  ASSERT_EQ(Create("REGISTER.I4"), 0);
  auto fill = [](uint8_t* to, void*) { std::memcpy(to, "page", 4); };
  int error = -1;
  EXPECT_FALSE(files.WriteInPlace(handle, 0, 4, fill, nullptr, &error));
  ASSERT_EQ(files.BeginBulkWrites(handle), 0);
  EXPECT_TRUE(files.WriteInPlace(handle, 2381, 4, fill, nullptr, &error));
  EXPECT_EQ(error, 0);
  EXPECT_EQ(files.Length(handle, &error), 2385);
  EXPECT_EQ(files.EndBulkWrites(handle), 0);
  EXPECT_FALSE(files.WriteInPlace(handle, 0, 4, fill, nullptr, &error));
  EXPECT_EQ(dir.Read("REGISTER.I4"), std::string(2381, '\0') + "page");
}

// A file open for reading only takes no bulk writes; its writes still fail
// as ever.
TEST_F(LinuxFilesTest, AReadOnlyFileRefusesBulkWrites) {
  dir.Write("REGISTER.LOD", "data");
  ASSERT_EQ(files.OpenReadOnly((dir / "REGISTER.LOD").c_str(), &handle), 0);
  EXPECT_EQ(files.BeginBulkWrites(handle), EACCES);
  int error = 0;
  EXPECT_EQ(files.Write(handle, "xx", 2, &error), 0u);
  EXPECT_EQ(error, EBADF);
  EXPECT_EQ(files.EndBulkWrites(handle), 0);
}

// A full disk under bulk writes (a page of the mapping the file system
// cannot back) is named as such, not as an I/O error. The disk is a small
// tmpfs, where the test may mount one.
TEST_F(LinuxFilesTest, AFullDiskUnderBulkWritesIsNamedAsOne) {
  TempDir disk;
  if (mount("tmpfs", disk.Path().c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << ")";
  }
  ASSERT_EQ(files.Create((disk / "REGISTER.I4").c_str(), &handle), 0);
  ASSERT_EQ(files.BeginBulkWrites(handle), 0);
  const std::string page(4096, 'p');
  int error = 0;
  size_t moved = page.size();
  for (int pages = 0; pages < 64 && moved == page.size(); ++pages) {
    moved = files.Write(handle, page.data(), page.size(), &error);
  }
  EXPECT_NE(moved, page.size()) << "the disk never filled";
  EXPECT_EQ(error, ENOSPC) << std::strerror(error);
  files.Close(handle);
  handle = NoFile;
  umount2(disk.Path().c_str(), MNT_DETACH);
}

// procfs files cannot be mapped: they are read through the system.
TEST_F(LinuxFilesTest, AFileThatCannotBeMappedIsReadThroughTheSystem) {
  ASSERT_EQ(files.OpenReadOnly("/proc/self/cmdline", &handle), 0);
  char got[256] = {};
  int error = -1;
  const size_t moved = files.Read(handle, got, sizeof got - 1, &error);
  EXPECT_EQ(error, 0);
  EXPECT_GT(moved, 0u);
  EXPECT_NE(std::strstr(got, "platform_tests"), nullptr) << got;
}

}  // namespace
}  // namespace regform
