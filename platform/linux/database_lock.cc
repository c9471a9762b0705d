// The database lock.
//
// What is locked
// --------------
// A database is its three files, and the lock belongs to them, not to the
// name of a directory: two directories that hold links (symbolic or hard)
// to the same REGISTER.DAT, REGISTER.I3 and REGISTER.I4 hold one database.
// The lock is an advisory flock(2) on a descriptor of REGISTER.DAT of the
// lock's own (opened read-only, following links: the file is what counts,
// whatever name leads to it), shared to read and exclusive to change.
// flock locks the file, not the name, so every directory that reaches this
// REGISTER.DAT meets the same lock; it belongs to the open file description,
// so the engine's own opens and closes of the same file (the load reopens
// it, a repair rewrites it) never give it up; and the kernel drops it when
// the holder ends, however it ends, so a killed program never blocks.
//
// A program takes it for each command (regform) or for its run (the tools)
// and gives it back when its commit is done: any number of programs may
// have one database open, readers side by side, one writer at a time, and
// none holds it while it waits for a key. A program that finds it held
// waits, and says so after half a second (LockWait).
//
// Where there is no REGISTER.DAT yet, the lock file below is flocked in its
// place: it guards the making of a database, and CoverDataFile moves the
// lock to the data file as soon as the maker has made it. A data file whose
// name leads nowhere (a link to a missing file) is refused to a writer: a
// file made there would not be covered.
//
// Not covered: a copy of the files (another database); a data file replaced
// by another file (moved over, restored from a backup) while programs have
// the old one open; a database whose indexes alone are linked from elsewhere
// beside another data file; and network file systems, where flock may be
// emulated by byte-range locks that the engine's own closes give up.
//
// The lock file
// -------------
// REGISTER.LCK beside REGISTER.DAT holds the change count and the writer
// lines (lock_file.h). It is written only by a program that holds the lock
// exclusively, and read under the lock (and, to name the holder, while
// waiting for it), so every reader sees it whole:
// - At each Take a program reads it (one small read): a change count other
//   than the one it last saw means another program committed changes, and
//   it reads the database's headers and pages again (a count it cannot read,
//   where there is no lock file, always counts as a change); a line of a
//   program that is gone, cut short in a change, means the database is to
//   be checked first (cut_short).
// - A writer's first change claims a line of its own and syncs it to disk;
//   each later command only sets its state byte, C before its changes and I
//   with the raised count after its commit, without a sync: a process that
//   is killed leaves its state in the system's cache, where the next program
//   reads it, and a power cut is told by the line's boot id (a line of an
//   earlier boot counts as cut short, whatever its state).
// - A program frees its line at its clean end. While another program has
//   the file open it stays, so that its count goes on; the last program
//   there removes it when no line in it is in use (the next program counts
//   the database as changed at its first Take anyway).
//
// The directory may be shared with other users, so the lock file is opened
// without following a symbolic link and must be a regular file (a FIFO there
// is refused at once, never waited on); a program writes into it only when
// it is its own user's, and is otherwise a reader.
#include "platform/linux/database_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/linux/files.h"

namespace regform {
namespace {

constexpr int LockFileOpen = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr int WaitStepMs = 10;
constexpr char FreeLine[] =
    "                                                                               "
    "                \n";
static_assert(sizeof FreeLine - 1 == LockLineLength);

// The presence lock: every program that has the lock file open holds a
// read lock on its first byte (an open-file-description lock, which flock
// does not meet), so that a program at its end can tell that it is the last
// one there.
int Presence(int fd, short type, bool wait) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 1;
  int result = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range);
  while (result != 0 && errno == EINTR)
    result = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range);
  return result == 0 ? 0 : errno;
}

int Flock(int fd, int operation) {
  int result = ::flock(fd, operation);
  while (result != 0 && errno == EINTR) result = ::flock(fd, operation);
  return result == 0 ? 0 : errno;
}

int LockOperation(LockMode mode) {
  return (mode == LockMode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
}

bool SameFile(int fd, const std::string& path) {
  struct stat held, named;
  if (::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool Alive(long pid) {
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The machine's boot id as 32 lower-case hex digits; zeros where the system
// does not tell it.
void ReadBootId(char (&boot)[BootIdLength + 1]) {
  std::memset(boot, '0', BootIdLength);
  boot[BootIdLength] = '\0';
  const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char text[64];
  const ssize_t got = ::read(fd, text, sizeof text);
  ::close(fd);
  size_t digits = 0;
  for (ssize_t i = 0; i < got && digits < BootIdLength; ++i) {
    const char c = text[i];
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) boot[digits++] = c;
  }
  if (digits != BootIdLength) std::memset(boot, '0', BootIdLength);
}

uint64_t RandomCount() {
  uint64_t value = 0;
  if (::getrandom(&value, sizeof value, 0) != ssize_t(sizeof value)) {
    value = uint64_t(::time(nullptr)) * 2654435761u ^ uint64_t(::getpid());
  }
  return (value >> 8) | 1;  // not 0 (no count), and room to count on for ever
}

void SleepMs(int ms) {
  const timespec pause{0, ms * 1000L * 1000L};
  ::nanosleep(&pause, nullptr);
}

// One step of a wait: sleeps a little and, from NoticeAfterMs on, tells the
// waiter who holds the database every NoticeEveryMs; true when the waiter
// gives the wait up.
class WaitClock {
 public:
  // Waits one step; true when the waiting program is to be told again.
  bool Step() {
    SleepMs(WaitStepMs);
    waited_ms_ += WaitStepMs;
    if (waited_ms_ < DatabaseLock::NoticeAfterMs ||
        waited_ms_ - noticed_at_ < DatabaseLock::NoticeEveryMs)
      return false;
    noticed_at_ = waited_ms_;
    return true;
  }

 private:
  int waited_ms_ = 0;
  int noticed_at_ = -DatabaseLock::NoticeEveryMs;
};

// A wait for the end of a program: no notice, never given up.
class PatientWait final : public LockWait {
 public:
  bool StillWaiting(const std::string&) override { return false; }
};

}  // namespace

DatabaseLock::~DatabaseLock() {
  CloseFiles();
}

void DatabaseLock::CloseFiles() {
  Give();
  if (data_fd_ >= 0) ::close(data_fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
  data_fd_ = lock_fd_ = -1;
  maker_checked_ = false;
}

// The lock file into lock_fd_: 0 (also where there is none and none can be
// made: lock_fd_ stays -1), or the reason it is refused.
int DatabaseLock::OpenLockFile() {
  // A program at its end may take the file away between this one's open and
  // its presence: then it is opened again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (const int error = OpenLockFileOnce()) return error;
    if (lock_fd_ < 0 || (Presence(lock_fd_, F_RDLCK, true) == 0 && SameFile(lock_fd_, path_))) {
      return 0;
    }
    ::close(lock_fd_);
    lock_fd_ = -1;
  }
  return EAGAIN;
}

int DatabaseLock::OpenLockFileOnce() {
  // Every program opens it to write where it can (a reader to hold its
  // presence in a file that lasts), and makes it where it is missing; one
  // that cannot reads it, or goes without (a read-only directory where no
  // program has made it: none can have changed the database there).
  writable_ = false;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 10; ++attempt) {
    fd = ::open(path_.c_str(), O_RDWR | LockFileOpen);
    if (fd >= 0 || errno != ENOENT) break;
    fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | LockFileOpen, 0644);
    if (fd < 0 && errno != EEXIST) break;  // EEXIST: made by another meanwhile
  }
  writable_ = fd >= 0;
  write_error_ = fd >= 0 ? 0 : errno;
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == ENOENT || errno == EPERM)) {
    fd = ::open(path_.c_str(), O_RDONLY | LockFileOpen);
    if (fd < 0 && errno == ENOENT) return 0;  // none, and none to be made here
  }
  if (fd < 0) return RefusalOf(path_.c_str(), errno);
  struct stat info;
  int error = ::fstat(fd, &info) != 0 ? errno : 0;
  if (error == 0 && !S_ISREG(info.st_mode)) error = NotRegularFile;
  if (error != 0) {
    ::close(fd);
    return error;
  }
  // Another user's lock file is read, never written; a writer refused it
  // is told whose it is rather than only that it may not write it.
  if (info.st_uid != ::geteuid() && (writable_ || write_error_ == EACCES)) {
    writable_ = false;
    write_error_ = NotOwnFile;
  }
  lock_fd_ = fd;
  return 0;
}

// The data file into data_fd_ when there is one; true when it is open.
bool DatabaseLock::OpenDataFile() {
  if (data_fd_ >= 0) return true;
  char path[PATH_MAX];
  if (!FindDataFile(path)) return false;
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);  // no data file to lock: a writer is refused at Open, a reader's open of the
                  // database refuses it
    return false;
  }
  data_fd_ = fd;
  return true;
}

LockOutcome DatabaseLock::Open(const std::string& directory, const char* data_file,
                               const char* program, bool writer) {
  CloseFiles();
  directory_ = directory.empty() ? "." : directory;
  data_file_ = data_file;
  path_ = LockFilePath();
  std::snprintf(program_, sizeof program_, "%s", program);
  ReadBootId(boot_);
  pid_ = long(::getpid());
  read_parsed_ = false;
  have_changes_ = false;
  own_line_ = -1;
  error_ = 0;
  failed_file_ = LockFileName;
  holder_.clear();
  struct stat directory_info;
  if (::stat(directory_.c_str(), &directory_info) != 0) {
    error_ = errno;
    return LockOutcome::Failed;
  }
  if (const int error = OpenLockFile()) {
    error_ = error;
    return LockOutcome::Failed;
  }
  char path[PATH_MAX];
  if (!OpenDataFile() && writer && FindDataFile(path)) {
    // A name that leads nowhere: a data file made there would not be
    // covered by the lock.
    EndCleanly();  // nothing left behind
    error_ = ENOENT;
    failed_file_ = data_file_;
    return LockOutcome::Failed;
  }
  return LockOutcome::Taken;
}

// The lock file lies beside the data file itself, its symbolic links
// followed, so that every directory that reaches the database through such a
// link meets the same file; beside the directory's own name where there is
// no data file yet.
// The data file's name as found in the directory, whatever its case; false
// when there is none.
bool DatabaseLock::FindDataFile(char (&path)[PATH_MAX]) const {
  const std::string named = directory_ + "/" + data_file_;
  return FindCaseBlind(named.c_str(), path, sizeof path);
}

std::string DatabaseLock::LockFilePath() const {
  char found[PATH_MAX], resolved[PATH_MAX];
  if (FindDataFile(found) && ::realpath(found, resolved) != nullptr) {
    char* slash = std::strrchr(resolved, '/');
    if (slash != nullptr && slash != resolved) {
      *slash = '\0';
      return std::string(resolved) + "/" + LockFileName;
    }
  }
  return directory_ + "/" + LockFileName;
}

int DatabaseLock::TargetFd() const {
  return data_fd_ >= 0 ? data_fd_ : lock_fd_;
}

LockOutcome DatabaseLock::Take(LockMode mode, LockWait* wait) {
  Give();
  mode_ = mode;
  WaitClock clock;
  for (;;) {
    // A data file this program has not seen before may be one another
    // program is still making (it holds the lock file exclusively until it
    // has covered the data file): wait for that before using it.
    if (lock_fd_ < 0) OpenLockFile();  // made meanwhile by a writer
    const bool first_sight = OpenDataFile() && !maker_checked_ && lock_fd_ >= 0;
    if (first_sight) {
      if (Flock(lock_fd_, LOCK_SH | LOCK_NB) != 0) {
        holder_ = "a program making the database";
        if (wait == nullptr) return LockOutcome::InUse;
        if (clock.Step() && wait->StillWaiting(holder_)) return LockOutcome::GivenUp;
        continue;
      }
      Flock(lock_fd_, LOCK_UN);
      maker_checked_ = true;
    }
    const int fd = TargetFd();
    if (fd < 0) {
      taken_without_file_ = true;
      ReadContent();
      return LockOutcome::Taken;
    }
    const int error = Flock(fd, LockOperation(mode));
    if (error == 0) {
      if (fd == lock_fd_ && OpenDataFile()) {  // a database was made meanwhile
        Flock(lock_fd_, LOCK_UN);
        continue;
      }
      held_fd_ = fd;
      ReadContent();
      return LockOutcome::Taken;
    }
    if (error != EWOULDBLOCK) {
      error_ = error;
      failed_file_ = fd == data_fd_ ? data_file_ : LockFileName;
      return LockOutcome::Failed;
    }
    // Who holds it is read only when it is to be told.
    if (wait == nullptr) {
      holder_ = Holder();
      return LockOutcome::InUse;
    }
    if (clock.Step()) {
      holder_ = Holder();
      if (wait->StillWaiting(holder_)) return LockOutcome::GivenUp;
    }
  }
}

void DatabaseLock::ReadContent() {
  uint8_t bytes[LockFileCapacity + 1];
  ssize_t got = lock_fd_ >= 0 ? ::pread(lock_fd_, bytes, sizeof bytes, 0) : 0;
  const size_t length = got > 0 ? size_t(got) : 0;
  const bool same =
      read_parsed_ && length == read_length_ && std::memcmp(bytes, read_bytes_, length) == 0;
  if (!same) {
    content_ = ParseLockFile(bytes, length);
    std::memcpy(read_bytes_, bytes, length);
    read_length_ = length;
    read_parsed_ = true;
    cut_short_ = FindCutShort(content_, boot_, pid_);
    own_line_ = OwnLine();
  }
  // A file without a count (none yet, damaged, an earlier version's mark)
  // tells nothing: every Take counts as after a change.
  const bool counted = content_.kind == LockFileContent::Kind::Lines && content_.changes != 0;
  changed_ = !counted || !have_changes_ || content_.changes != last_changes_ || HardLinked();
  have_changes_ = counted;
  last_changes_ = content_.changes;
}

int DatabaseLock::OwnLine() const {
  for (int i = 0; i < content_.line_count; ++i) {
    const WriterLine& line = content_.lines[i];
    if (line.state != WriterLine::State::Free && line.pid == pid_ &&
        std::strcmp(line.boot, boot_) == 0) {
      return i;
    }
  }
  return -1;
}

// A data file with more than one name (hard links, perhaps from other
// directories, each with a lock file of its own): no one lock file counts
// every change, so every Take counts as after a change.
bool DatabaseLock::HardLinked() const {
  struct stat info;
  return data_fd_ >= 0 && ::fstat(data_fd_, &info) == 0 && info.st_nlink > 1;
}

// Who holds the database: a writer in the middle of a change, by its line;
// otherwise "another program" (a reader, or a writer between its changes).
std::string DatabaseLock::Holder() {
  if (lock_fd_ >= 0) {
    uint8_t bytes[LockFileCapacity + 1];
    const ssize_t got = ::pread(lock_fd_, bytes, sizeof bytes, 0);
    const LockFileContent content = ParseLockFile(bytes, got > 0 ? size_t(got) : 0);
    for (int i = 0; i < content.line_count; ++i) {
      const WriterLine& line = content.lines[i];
      if (line.state == WriterLine::State::Changing && std::strcmp(line.boot, boot_) == 0 &&
          Alive(line.pid)) {
        return DescribeWriter(line);
      }
    }
  }
  return "another program";
}

LockOutcome DatabaseLock::CoverDataFile() {
  if (held_fd_ != lock_fd_ || held_fd_ < 0) return LockOutcome::Taken;
  if (!OpenDataFile()) return LockOutcome::Taken;  // none made: nothing to cover
  // A program that has just found the new data file holds it a moment,
  // until it sees the lock file held here: wait for that moment to pass.
  int error = Flock(data_fd_, LockOperation(mode_));
  for (int waited_ms = 0; error == EWOULDBLOCK && waited_ms < NoticeAfterMs;
       waited_ms += WaitStepMs) {
    SleepMs(WaitStepMs);
    error = Flock(data_fd_, LockOperation(mode_));
  }
  if (error != 0) {
    error_ = error;
    failed_file_ = data_file_;
    if (error == EWOULDBLOCK) holder_ = "a program working on it through another directory";
    return error == EWOULDBLOCK ? LockOutcome::InUse : LockOutcome::Failed;
  }
  Flock(lock_fd_, LOCK_UN);
  held_fd_ = data_fd_;
  maker_checked_ = true;
  return LockOutcome::Taken;
}

int DatabaseLock::WriteAt(size_t offset, const void* bytes, size_t size) {
  read_parsed_ = false;  // the file no longer holds what was last parsed
  const ssize_t wrote = ::pwrite(lock_fd_, bytes, size, off_t(offset));
  if (wrote == ssize_t(size)) return 0;
  return wrote < 0 ? errno : ENOSPC;
}

int DatabaseLock::BeginChanges() {
  if (!writable_ || lock_fd_ < 0 || mode_ != LockMode::Exclusive || !held()) return EBADF;
  if (content_.kind != LockFileContent::Kind::Lines || content_.changes == 0) {
    if (const int error = Rewrite(false)) return error;
  }
  if (own_line_ >= 0) {
    const char state = static_cast<char>(WriterLine::State::Changing);
    return WriteAt((own_line_ + 1) * LockLineLength + WriterStateAt, &state, 1);
  }
  int line = 0;
  while (line < content_.line_count && content_.lines[line].state != WriterLine::State::Free) {
    ++line;
  }
  if (line == LockWriterLines) return ENOSPC;  // lines of live programs only
  WriterLine own;
  own.state = WriterLine::State::Changing;
  own.pid = pid_;
  std::memcpy(own.boot, boot_, sizeof own.boot);
  std::snprintf(own.program, sizeof own.program, "%s", program_);
  char text[LockLineLength];
  FormatWriterLine(own, text);
  if (const int error = WriteAt((line + 1) * LockLineLength, text, sizeof text)) return error;
  if (::fsync(lock_fd_) != 0) return errno;
  content_.lines[line] = own;
  if (line == content_.line_count) ++content_.line_count;
  own_line_ = line;
  return 0;
}

int DatabaseLock::EndChanges(bool changed) {
  if (own_line_ < 0 || lock_fd_ < 0) return EBADF;
  const char state = static_cast<char>(WriterLine::State::Idle);
  int error = WriteAt((own_line_ + 1) * LockLineLength + WriterStateAt, &state, 1);
  if (changed && error == 0) {
    char line[LockLineLength];
    FormatChangeLine(content_.changes + 1, line);
    error = WriteAt(ChangeCountAt, line + ChangeCountAt, ChangeCountDigits);
    if (error == 0) {
      ++content_.changes;
      last_changes_ = content_.changes;
      have_changes_ = true;
    }
  }
  return error;
}

// Writes the lock file anew in place: the change count raised (a new file's
// own count where there was none to read), this program's line and the lines
// of live programs between their commands as they stand, the lines of
// programs cut short cleared, or kept as faults let stand, and the lines of
// programs that ended between their commands cleared.
int DatabaseLock::Rewrite(bool keep_cut_short_as_unchecked) {
  if (!writable_ || lock_fd_ < 0 || mode_ != LockMode::Exclusive || !held()) return EBADF;
  const bool lines = content_.kind == LockFileContent::Kind::Lines && content_.changes != 0;
  char text[LockFileCapacity];
  const uint64_t changes = lines ? content_.changes + 1 : RandomCount();
  FormatChangeLine(changes, text);
  int count = 0;
  const int line_count = lines ? content_.line_count : 0;
  for (int i = 0; i < line_count; ++i) {
    WriterLine line = content_.lines[i];
    const bool this_boot = std::strcmp(line.boot, boot_) == 0;
    const bool own = i == own_line_;
    const bool live_idle = this_boot && line.state == WriterLine::State::Idle && Alive(line.pid);
    if (!own && !live_idle && line.state != WriterLine::State::Free) {
      const bool cut = line.state != WriterLine::State::Idle || !this_boot;
      if (cut && keep_cut_short_as_unchecked) {
        line.state = WriterLine::State::Unchecked;
        std::memcpy(line.boot, boot_, sizeof line.boot);
      } else {
        line = WriterLine{};
      }
    }
    FormatWriterLine(line, text + (i + 1) * LockLineLength);
    if (line.state != WriterLine::State::Free) count = i + 1;
  }
  if (!lines && keep_cut_short_as_unchecked && cut_short_.found) {
    // Nothing readable to keep: a line of this program's own stands for
    // the faults let stand, until a check clears it.
    WriterLine unchecked;
    unchecked.state = WriterLine::State::Unchecked;
    unchecked.pid = pid_;
    std::memcpy(unchecked.boot, boot_, sizeof unchecked.boot);
    std::snprintf(unchecked.program, sizeof unchecked.program, "%s", program_);
    FormatWriterLine(unchecked, text + LockLineLength);
    count = 1;
  }
  const size_t size = size_t(count + 1) * LockLineLength;
  if (const int error = WriteAt(0, text, size)) return error;
  if (::ftruncate(lock_fd_, off_t(size)) != 0 || ::fsync(lock_fd_) != 0) return errno;
  ReadContent();
  changed_ = false;
  return 0;
}

int DatabaseLock::ClearCutShort() {
  return Rewrite(false);
}

int DatabaseLock::KeepUnchecked() {
  return Rewrite(true);
}

void DatabaseLock::Give() {
  if (held_fd_ >= 0) Flock(held_fd_, LOCK_UN);
  held_fd_ = -1;
  taken_without_file_ = false;
}

int DatabaseLock::EndCleanly() {
  int result = 0;
  if (lock_fd_ >= 0 && writable_) {
    PatientWait patient;
    if (Take(LockMode::Exclusive, &patient) == LockOutcome::Taken) {
      if (own_line_ >= 0)
        result = WriteAt((own_line_ + 1) * LockLineLength, FreeLine, LockLineLength);
      ReadContent();
      bool in_use = content_.kind == LockFileContent::Kind::Damaged;
      for (int i = 0; i < content_.line_count; ++i) {
        in_use = in_use || content_.lines[i].state != WriterLine::State::Free;
      }
      // The last program there, with nothing left to tell: the file goes
      // (the next program counts every database as changed at its first
      // Take anyway).
      if (!in_use && Presence(lock_fd_, F_WRLCK, false) == 0 && SameFile(lock_fd_, path_)) {
        ::unlink(path_.c_str());
      }
    }
  }
  CloseFiles();
  return result;
}

// The directory as messages name it: its full path where it can be told.
std::string DatabaseLock::ShownDirectory() const {
  char directory[PATH_MAX];
  return ::realpath(directory_.c_str(), directory) != nullptr ? directory : directory_;
}

std::string DatabaseLock::RefusalText(const char* program) const {
  const std::string directory = ShownDirectory();
  if (!holder_.empty() && error_ == 0) {
    return std::string(program) + ": the database in " + directory + " is in use by " + holder_ +
           "; nothing was changed. Try again once that has ended.";
  }
  return std::string(program) + ": cannot lock the database in " + directory + " (" + failed_file_ +
         ": " + FileErrorText(error_) + ")";
}

std::string DatabaseLock::WriteRefusalText(const char* program) const {
  const std::string directory = ShownDirectory();
  return std::string(program) + ": cannot lock the database in " + directory + " to change it (" +
         LockFileName + ": " + FileErrorText(write_error_ != 0 ? write_error_ : EACCES) + ")";
}

std::string DatabaseLock::MarkFailureText(const char* program, int error) {
  return std::string(program) + ": cannot mark the database in use (" + LockFileName + ": " +
         std::strerror(error) + ")";
}

}  // namespace regform
