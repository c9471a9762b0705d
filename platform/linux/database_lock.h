// The database lock: one writer at a time on a database, however it is
// reached. Every program that changes REGISTER.DAT, REGISTER.I3 or
// REGISTER.I4 (regform, regcheck --repair, the load and export tools) takes
// it exclusively before it opens or creates any of them and holds it to its
// end; regcheck without --repair and regexport take it shared for the time
// they read, so that no writer changes the files under them. The lock has
// two parts, the directory's lock file (which also carries the mark of a run
// in progress) and the data file itself; what each covers and why both are
// safe are described at the top of database_lock.cc.
#pragma once

#include <string>

#include "platform/lock_mark.h"

namespace regform {

// The lock file, beside the database files in the same directory.
constexpr const char* LockFileName = "REGISTER.LCK";

// The exit code of every program of the register that is refused because
// another one holds the lock.
constexpr int ExitDatabaseInUse = 3;

enum class LockMode { Exclusive, Shared };

enum class LockOutcome {
  Taken,   // the lock is held
  InUse,   // another process holds it; holder() tells which, when known
  Failed,  // a file could not be opened or locked; the refusal says which and why
};

class DatabaseLock {
 public:
  DatabaseLock() = default;
  DatabaseLock(const DatabaseLock&) = delete;
  DatabaseLock& operator=(const DatabaseLock&) = delete;
  // Release.
  ~DatabaseLock();

  // Takes the lock file of the database in `directory` without waiting.
  // Nothing is created or changed when the answer is not Taken. A writer
  // (Exclusive) creates the lock file when it is missing; a reader (Shared)
  // creates it only when it is missing and the directory lets it, and
  // removes it again at Release. The lock file must be a regular file (a
  // FIFO or a link there is refused at once), and for a writer one of its
  // own user.
  LockOutcome Take(const std::string& directory, LockMode mode);

  // With the lock file held: extends the lock to the data file `name` of
  // the lock's directory (found ignoring case, through links), so that a
  // program that reaches the same file from another directory is kept out
  // as well. Taken when the data file is covered, or when there is none yet
  // (a writer calls this again once it has created it); otherwise the lock
  // file stays held, and the caller gives the lock up.
  LockOutcome CoverDataFile(const char* name);

  // After InUse: "process 1234 (regform)" when the lock file names a live
  // writer; "another process" (a reader, which writes no mark, or a writer
  // that has not written its own yet); or "a program working on it through
  // another directory" when only the data file is held by someone else.
  const std::string& holder() const { return holder_; }
  // After Failed: the system's error number (or NotRegularFile, ...).
  int error() const { return error_; }

  // After Taken: the writer of the mark left behind by one that did not
  // end cleanly ("process 1234 (regform)", DescribeLockMark); empty when
  // the last writer ended cleanly, or none ever wrote one. (A reader sees
  // only a dead writer's mark: a live writer's lock keeps it out.)
  const std::string& unclean_mark() const { return unclean_mark_; }

  // The message of a refused program, after InUse or Failed: "PROGRAM: the
  // database in DIRECTORY is in use by HOLDER; ..." or which file could not
  // be locked and why.
  std::string RefusalText(const char* program) const;

  // A writer marks the database as being changed by `program` (this
  // process). The mark stays in the lock file until EndCleanly, so a run
  // that is killed, loses its power or stops in a fatal report leaves it
  // for the next one. Returns 0 or the system's error number.
  int MarkInUse(const char* program);
  // The message of a writer whose MarkInUse failed with `error`:
  // "PROGRAM: cannot mark the database in use (REGISTER.LCK: why)".
  static std::string MarkFailureText(const char* program, int error);

  // A writer's clean end: removes the lock file with its mark, then gives
  // the lock up (for a reader: Release). Returns 0 or the system's error
  // number (the lock is given up in any case).
  int EndCleanly();

  // A writer's end that leaves the lock file as it found it: with the mark
  // an earlier writer left (whose unclean end is still to be checked:
  // nothing was changed, or faults were let stand), or, when there was
  // none, removed. Returns 0 or the system's error number (the lock is given
  // up in any case).
  int EndLeavingEarlierMark();

  // Gives the lock up without touching a mark. An empty lock file (no mark:
  // a writer that never marked, a reader that made the file) is removed
  // when no one else holds it.
  void Release();

  bool held() const { return fd_ >= 0; }

 private:
  int OpenLockFile();
  int RemoveLockFile();

  int fd_ = -1;       // the lock file
  int data_fd_ = -1;  // the data file, once covered
  LockMode mode_ = LockMode::Exclusive;
  bool created_ = false;
  bool marked_ = false;  // MarkInUse was called
  int error_ = 0;
  const char* failed_file_ = LockFileName;
  std::string path_;
  std::string directory_;
  std::string holder_;
  std::string unclean_mark_;
  // The bytes of the mark found at Take, to be put back by
  // EndLeavingEarlierMark.
  char earlier_mark_[MarkCapacity + 1] = {};
  size_t earlier_mark_size_ = 0;
};

}  // namespace regform
