// The database lock.
//
// The lock file
// -------------
// REGISTER.LCK, beside REGISTER.DAT. Its whole content is the mark of a
// writer at work, one line of text:
//
//   PID PROGRAM\n        for example "4711 regform\n"
//
// or nothing at all. The lock itself is an advisory flock(2) on the open
// lock file: exclusive for a writer, shared for a reader.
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
//   marking it (refused a terminal, or quitting at the check after an
//   unclean end) removes the file if it is empty, and leaves one that holds
//   an earlier mark as it is.
// - A reader (regcheck without --repair) only reads: it opens the file when
//   there is one; when there is none it creates it empty, to have something
//   to hold its shared lock on, and removes it again at its end when no one
//   else holds it. On a read-only file system no writer can run, so the
//   reader goes on without a lock.
//
// Why flock on its own file, and not on REGISTER.DAT:
// - The lock comes before any database file is opened or created, and a
//   first start has no REGISTER.DAT yet: locking it would mean creating it
//   first, and an empty data file left by a refused start is a damaged one.
// - The database files are created anew (truncated), reopened by the load
//   and rewritten by the repair; the lock is held on a descriptor of its own
//   that none of that touches.
// - The mark of a run in progress needs a file that lives exactly as long as
//   the writer's hold; the lock file is that file.
//
// Why a killed process never blocks: a flock belongs to the open file
// description, and the kernel drops it when the last descriptor of it is
// closed, which process end does however the process ends (SIGKILL
// included). The descriptor is close-on-exec, so no program the holder
// starts keeps it. A lock file left behind is therefore never "stale": it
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

#include "platform/linux/files.h"

namespace regform {
namespace {

constexpr int Attempts = 100;
constexpr size_t MarkCapacity = 128;

bool SameFile(int fd, const std::string& path) {
  struct stat held, named;
  if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

struct Mark {
  bool present = false;  // the file holds something
  long pid = 0;          // 0 when it cannot be read as a mark
  std::string program;
  std::string Text() const {
    if (pid == 0) return "an unknown program";
    return "process " + std::to_string(pid) + " (" + program + ")";
  }
};

Mark ReadMark(int fd) {
  Mark mark;
  char text[MarkCapacity + 1];
  const ssize_t got = ::pread(fd, text, MarkCapacity, 0);
  if (got <= 0) return mark;
  mark.present = true;
  text[got] = '\0';
  char program[MarkCapacity + 1] = "";
  if (std::sscanf(text, "%ld %128s", &mark.pid, program) != 2 || mark.pid <= 0) mark.pid = 0;
  mark.program = program;
  return mark;
}

// Who holds the lock: the writer of the mark while it lives; otherwise a
// reader (which writes no mark) or a writer that has not written its own.
std::string Holder(int fd) {
  const Mark mark = ReadMark(fd);
  if (mark.pid > 0 && (::kill(static_cast<pid_t>(mark.pid), 0) == 0 || errno == EPERM)) {
    return mark.Text();
  }
  return "another process";
}

}  // namespace

DatabaseLock::~DatabaseLock() {
  Release();
}

LockOutcome DatabaseLock::Take(const std::string& directory, LockMode mode) {
  Release();
  mode_ = mode;
  directory_ = directory.empty() ? "." : directory;
  path_ = directory_ + "/" + LockFileName;
  holder_.clear();
  unclean_mark_.clear();
  error_ = 0;
  marked_ = false;
  for (int attempt = 0; attempt < Attempts; ++attempt) {
    created_ = false;
    int fd = -1;
    if (mode == LockMode::Exclusive) {
      fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    } else {
      fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT) {
        fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;                  // a writer made it meanwhile
        if (fd < 0 && errno == EROFS) return LockOutcome::Taken;  // no writer can run here
        created_ = fd >= 0;
      }
    }
    if (fd < 0) {
      error_ = errno;
      return LockOutcome::Failed;
    }
    const int operation = (mode == LockMode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    int result = ::flock(fd, operation);
    while (result != 0 && errno == EINTR) result = ::flock(fd, operation);
    if (result != 0) {
      const int error = errno;
      if (error == EWOULDBLOCK) holder_ = Holder(fd);
      ::close(fd);
      if (error == EWOULDBLOCK) return LockOutcome::InUse;
      error_ = error;
      return LockOutcome::Failed;
    }
    if (!SameFile(fd, path_)) {  // removed by its last holder meanwhile
      ::close(fd);
      continue;
    }
    fd_ = fd;
    const Mark mark = ReadMark(fd);
    if (mark.present) unclean_mark_ = mark.Text();
    return LockOutcome::Taken;
  }
  error_ = EAGAIN;
  return LockOutcome::Failed;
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
  return std::string(program) + ": cannot lock the database in " + directory + " (" + LockFileName +
         ": " + std::strerror(error_) + ")";
}

std::string DatabaseLock::MarkFailureText(const char* program, int error) {
  return std::string(program) + ": cannot mark the database in use (" + LockFileName + ": " +
         std::strerror(error) + ")";
}

int DatabaseLock::MarkInUse(const char* program) {
  if (fd_ < 0 || mode_ != LockMode::Exclusive) return EBADF;
  char text[MarkCapacity];
  const int length =
      std::snprintf(text, sizeof text, "%ld %.60s\n", static_cast<long>(::getpid()), program);
  // Written over the old mark before the file is cut to the new length, so
  // that a failed write still leaves a mark.
  const ssize_t wrote = ::pwrite(fd_, text, size_t(length), 0);
  if (wrote != length) return wrote < 0 ? errno : ENOSPC;
  marked_ = true;
  if (::ftruncate(fd_, length) != 0 || ::fsync(fd_) != 0) return errno;
  return SyncDirectory(directory_.c_str());
}

int DatabaseLock::EndCleanly() {
  if (fd_ < 0) return 0;
  if (mode_ == LockMode::Shared) {
    Release();
    return 0;
  }
  int result = 0;
  if (::unlink(path_.c_str()) == 0) {
    result = SyncDirectory(directory_.c_str());
  } else {
    // The file cannot go (a directory that forbids it): an empty file
    // carries no mark either.
    result = errno;
    if (::ftruncate(fd_, 0) == 0 && ::fsync(fd_) == 0) result = 0;
  }
  ::close(fd_);
  fd_ = -1;
  return result;
}

void DatabaseLock::Release() {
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
  ::close(fd_);
  fd_ = -1;
}

}  // namespace regform
