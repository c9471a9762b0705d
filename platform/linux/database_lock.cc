// The database lock.
//
// What is locked
// --------------
// A database is its three files, and the lock belongs to them, not to the
// name of a directory: two directories that hold links (symbolic or hard)
// to the same REGISTER.DAT, REGISTER.I3 and REGISTER.I4 hold one database,
// and two programs must not change it at once from both. The lock
// therefore has two parts, taken in this order and held together:
//
// 1. The lock file, REGISTER.LCK beside REGISTER.DAT: an advisory flock(2)
//    on it, exclusive for a writer, shared for a reader. It exists before
//    the database does (a first start has no REGISTER.DAT yet: locking that
//    would mean creating it first, and an empty data file left by a refused
//    start is a damaged one), so it guards the making of a database and the
//    directory's own files (REGISTER.Lod, VACCESS.ERR); and it carries the
//    mark of a writer at work (below).
// 2. The data file itself: a flock, of the same kind, on a descriptor of
//    REGISTER.DAT of the lock's own (opened read-only, following links: the
//    file is what counts, whatever name leads to it). flock locks the file,
//    not the name, so every directory that reaches this REGISTER.DAT meets
//    the same lock. A writer that finds no data file covers it as soon as it
//    has made one (CoverDataFile); until then no other directory can reach
//    it. A data file whose name leads nowhere (a link to a missing file) is
//    refused: a file made there would not be covered.
//
// The lock is held on descriptors of its own, which nothing else opens or
// closes: the load reopens the data file, the rebuild and the repair create
// the indexes anew and rewrite the data file in place, and the lock stays.
// flock belongs to the open file description, so closing another
// descriptor of the same file (as the engine does) never gives it up. The
// same holds when a lock is taken briefly and often, around single commands:
// the data file's identity (its device and inode) is what the lock is on.
//
// Not covered: a copy of the files (another database); a data file replaced
// by another file (moved over, restored from a backup) while a program holds
// the old one; a database whose indexes alone are linked from elsewhere
// beside another data file; and network file systems, where flock may be
// emulated by byte-range locks that the engine's own closes give up.
//
// The lock file and the mark
// --------------------------
// The lock file's whole content is the mark of a writer at work
// (lock_mark.h), "PID PROGRAM\n", or nothing at all. It is read as such and
// nothing else: a file that holds anything else carries a damaged mark,
// which messages name as such and never show.
//
// Life of the file:
// - A writer opens it (creating it, empty, when missing), takes the
//   exclusive lock without waiting, reads the mark an earlier writer may
//   have left, and, once it has looked at that (regform checks the database
//   first), writes its own mark and syncs it, before the first change to any
//   database file.
// - At a clean end (Esc, a hang-up, a repair that left the database sound)
//   the writer removes the file while it still holds the lock, then closes
//   it. A writer that is killed, loses its power or stops in a fatal report
//   leaves the file with its mark: the next writer finds the mark, and so
//   knows that the previous run did not end cleanly. An empty file (a writer
//   killed between creating it and writing its mark, before it touched the
//   database) is no such sign; a writer that gives the lock up without ever
//   marking it (refused, or quitting at the check after an unclean end)
//   removes the file if it is empty, and leaves one that holds an earlier
//   mark as it is. A writer that found an earlier mark and leaves its faults
//   unchecked or unrepaired (regform going on past them, a repair that could
//   change nothing) puts that mark back at its end, so the next start checks
//   again.
// - A reader (regcheck without --repair, regexport) only reads: it opens the
//   file when there is one; when there is none it creates it empty, to have
//   something to hold its shared lock on, and removes it again at its end
//   when no one else holds it. On a read-only file system no writer can run,
//   so the reader goes on without a lock.
//
// The directory may be shared with other users, so the lock file is opened
// without following a symbolic link, must be a regular file (a FIFO there is
// refused at once, never waited on), and, for a writer, which writes into
// it, must be its own user's.
//
// Why a killed process never blocks: a flock belongs to the open file
// description, and the kernel drops it when the last descriptor of it is
// closed, which process end does however the process ends (SIGKILL
// included). The descriptors are close-on-exec, so no program the holder
// starts keeps them. A lock file left behind is therefore never "stale": it
// only carries the mark.
//
// Why removing the file is safe: a second process may have opened the file
// just before the holder removed it and be granted the lock on that removed
// file afterwards. Every taker therefore checks, once it holds the lock,
// that the path still names the file it locked, and starts again when not.
#include "platform/linux/database_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/linux/files.h"

namespace regform {
namespace {

constexpr int Attempts = 100;
// Every open of the lock file: no link followed, no wait for a FIFO.
constexpr int LockFileOpen = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr const char* ThroughAnotherDirectory = "a program working on it through another directory";

// Whether the path still names the file open on fd (not another file, not a
// link put in its place).
bool SameFile(int fd, const std::string& path) {
  struct stat held, named;
  if (::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// The lock file's content, at most one byte more than the longest mark.
size_t ReadContent(int fd, char* bytes) {
  const ssize_t got = ::pread(fd, bytes, MarkCapacity + 1, 0);
  return got > 0 ? size_t(got) : 0;
}

LockMark ReadMark(int fd) {
  char bytes[MarkCapacity + 1];
  const size_t size = ReadContent(fd, bytes);
  return ParseLockMark(reinterpret_cast<const uint8_t*>(bytes), size);
}

// Who holds the lock: the writer of the mark while it lives; otherwise a
// reader (which writes no mark) or a writer that has not written its own.
std::string Holder(int fd) {
  const LockMark mark = ReadMark(fd);
  if (mark.kind == LockMark::Kind::Valid &&
      (::kill(static_cast<pid_t>(mark.pid), 0) == 0 || errno == EPERM)) {
    return DescribeLockMark(mark);
  }
  return "another process";
}

int Flock(int fd, LockMode mode) {
  const int operation = (mode == LockMode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  int result = ::flock(fd, operation);
  while (result != 0 && errno == EINTR) result = ::flock(fd, operation);
  return result == 0 ? 0 : errno;
}

void CloseIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

DatabaseLock::~DatabaseLock() {
  Release();
}

// Opens (or makes) the lock file into fd_: 0, EAGAIN when another process
// made it meanwhile (try again), EROFS for a reader on a read-only file
// system, or the reason it is refused.
int DatabaseLock::OpenLockFile() {
  created_ = false;
  const int own = mode_ == LockMode::Exclusive ? O_RDWR : O_RDONLY;
  int fd = ::open(path_.c_str(), own | LockFileOpen);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | LockFileOpen, 0600);
    created_ = fd >= 0;
    if (fd < 0 && errno == EEXIST) return EAGAIN;  // made by another meanwhile
  }
  if (fd < 0) return RefusalOf(path_.c_str(), errno);
  struct stat info;
  int error = ::fstat(fd, &info) != 0 ? errno : 0;
  if (error == 0 && !S_ISREG(info.st_mode)) error = NotRegularFile;
  if (error == 0 && mode_ == LockMode::Exclusive && info.st_uid != ::geteuid()) {
    error = NotOwnFile;
  }
  if (error != 0) {
    ::close(fd);
    return error;
  }
  fd_ = fd;
  return 0;
}

LockOutcome DatabaseLock::Take(const std::string& directory, LockMode mode) {
  Release();
  mode_ = mode;
  directory_ = directory.empty() ? "." : directory;
  path_ = directory_ + "/" + LockFileName;
  holder_.clear();
  unclean_mark_.clear();
  earlier_mark_size_ = 0;
  error_ = 0;
  failed_file_ = LockFileName;
  marked_ = false;
  for (int attempt = 0; attempt < Attempts; ++attempt) {
    const int opened = OpenLockFile();
    if (opened == EAGAIN) continue;
    if (opened == EROFS && mode == LockMode::Shared) return LockOutcome::Taken;  // no writer here
    if (opened != 0) {
      error_ = opened;
      return LockOutcome::Failed;
    }
    if (const int error = Flock(fd_, mode)) {
      if (error == EWOULDBLOCK) holder_ = Holder(fd_);
      CloseIfOpen(fd_);
      if (error == EWOULDBLOCK) return LockOutcome::InUse;
      error_ = error;
      return LockOutcome::Failed;
    }
    if (!SameFile(fd_, path_)) {  // removed by its last holder meanwhile
      CloseIfOpen(fd_);
      continue;
    }
    earlier_mark_size_ = ReadContent(fd_, earlier_mark_);
    unclean_mark_ = DescribeLockMark(
        ParseLockMark(reinterpret_cast<const uint8_t*>(earlier_mark_), earlier_mark_size_));
    return LockOutcome::Taken;
  }
  error_ = EAGAIN;
  return LockOutcome::Failed;
}

LockOutcome DatabaseLock::CoverDataFile(const char* name) {
  if (data_fd_ >= 0 || fd_ < 0) return LockOutcome::Taken;
  const std::string named = directory_ + "/" + name;
  char path[PATH_MAX];
  if (!FindCaseBlind(named.c_str(), path, sizeof path)) return LockOutcome::Taken;  // none yet
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // Nothing a reader could read there (its check says why); a writer
    // would make a data file that no lock covers.
    if (mode_ == LockMode::Shared) return LockOutcome::Taken;
    error_ = errno;
    failed_file_ = name;
    return LockOutcome::Failed;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);  // no data file to lock; the open of the database refuses it
    return LockOutcome::Taken;
  }
  if (const int error = Flock(fd, mode_)) {
    ::close(fd);
    if (error == EWOULDBLOCK) {
      holder_ = ThroughAnotherDirectory;
      return LockOutcome::InUse;
    }
    error_ = error;
    failed_file_ = name;
    return LockOutcome::Failed;
  }
  data_fd_ = fd;
  return LockOutcome::Taken;
}

std::string DatabaseLock::RefusalText(const char* program) const {
  char directory[PATH_MAX];
  if (::realpath(directory_.c_str(), directory) == nullptr) {
    std::snprintf(directory, sizeof directory, "%s", directory_.c_str());
  }
  if (!holder_.empty()) {
    return std::string(program) + ": the database in " + directory + " is in use by " + holder_ +
           "; nothing was changed. Try again once that has ended.";
  }
  return std::string(program) + ": cannot lock the database in " + directory + " (" + failed_file_ +
         ": " + FileErrorText(error_) + ")";
}

std::string DatabaseLock::MarkFailureText(const char* program, int error) {
  return std::string(program) + ": cannot mark the database in use (" + LockFileName + ": " +
         std::strerror(error) + ")";
}

int DatabaseLock::MarkInUse(const char* program) {
  if (fd_ < 0 || mode_ != LockMode::Exclusive) return EBADF;
  char text[MarkCapacity];
  const size_t length = FormatLockMark(static_cast<long>(::getpid()), program, text);
  if (length == 0) return EINVAL;
  // Written over the old mark before the file is cut to the new length, so
  // that a failed write still leaves a mark.
  const ssize_t wrote = ::pwrite(fd_, text, length, 0);
  if (wrote != ssize_t(length)) return wrote < 0 ? errno : ENOSPC;
  marked_ = true;
  if (::ftruncate(fd_, off_t(length)) != 0 || ::fsync(fd_) != 0) return errno;
  return SyncDirectory(directory_.c_str());
}

int DatabaseLock::RemoveLockFile() {
  if (::unlink(path_.c_str()) == 0) return SyncDirectory(directory_.c_str());
  // The file cannot go (a directory that forbids it): an empty file carries
  // no mark either.
  const int error = errno;
  return ::ftruncate(fd_, 0) == 0 && ::fsync(fd_) == 0 ? 0 : error;
}

int DatabaseLock::EndCleanly() {
  if (fd_ < 0 || mode_ == LockMode::Shared) {
    Release();
    return 0;
  }
  const int result = RemoveLockFile();
  CloseIfOpen(fd_);
  CloseIfOpen(data_fd_);
  return result;
}

int DatabaseLock::EndLeavingEarlierMark() {
  if (fd_ < 0 || mode_ == LockMode::Shared || !marked_) {
    Release();  // the file holds what it held at Take
    return 0;
  }
  if (earlier_mark_size_ == 0) return EndCleanly();
  int result = 0;
  const ssize_t wrote = ::pwrite(fd_, earlier_mark_, earlier_mark_size_, 0);
  if (wrote != ssize_t(earlier_mark_size_)) {
    result = wrote < 0 ? errno : ENOSPC;  // the own mark stays: a mark all the same
  } else if (::ftruncate(fd_, off_t(earlier_mark_size_)) != 0 || ::fsync(fd_) != 0) {
    result = errno;
  }
  CloseIfOpen(fd_);
  CloseIfOpen(data_fd_);
  return result;
}

void DatabaseLock::Release() {
  CloseIfOpen(data_fd_);
  if (fd_ < 0) return;
  // An empty lock file carries no mark: a writer that never wrote one (it
  // ended before it changed anything) takes it away, and so does a reader
  // that made it, while no one else holds it (a writer that took it
  // meanwhile keeps it). A file with a mark stays.
  if (mode_ == LockMode::Exclusive ? !marked_ : created_) {
    struct stat info;
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd_, &info) == 0 && info.st_size == 0 &&
        SameFile(fd_, path_)) {
      ::unlink(path_.c_str());
    }
  }
  CloseIfOpen(fd_);
}

}  // namespace regform
