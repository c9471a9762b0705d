// The database lock: one writer at a time on the database of a directory.
// Every program that changes REGISTER.DAT, REGISTER.I3 or REGISTER.I4
// (regform, regcheck --repair, the load and export tools) takes it
// exclusively before it opens or creates any of them and holds it to its
// end; regcheck without --repair takes it shared for the time of its check,
// so that no writer changes the files under it. The lock file, the mark of
// a run in progress and why both are safe are described at the top of
// database_lock.cc.
#pragma once

#include <string>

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
  Failed,  // the lock file could not be opened or locked; error() tells why
};

class DatabaseLock {
 public:
  DatabaseLock() = default;
  DatabaseLock(const DatabaseLock&) = delete;
  DatabaseLock& operator=(const DatabaseLock&) = delete;
  // Closes the lock file, which gives the lock up. Whatever mark it holds
  // stays, so a run that ends without EndCleanly is seen as unclean.
  ~DatabaseLock();

  // Takes the lock on the database in `directory` without waiting. Nothing
  // is created or changed when the answer is InUse. A writer (Exclusive)
  // creates the lock file when it is missing; a reader (Shared) creates it
  // only when it is missing and the directory lets it, and removes it again
  // at Release.
  LockOutcome Take(const std::string& directory, LockMode mode);

  // After InUse: "process 1234 (regform)" when the lock file names a live
  // writer; otherwise "another process" (a reader, which writes no mark, or
  // a writer that has not written its own yet).
  const std::string& holder() const { return holder_; }
  // After Failed: the system's error number.
  int error() const { return error_; }

  // After Taken: the mark a writer left behind when it did not end cleanly
  // ("process 1234 (regform)"); empty when the last writer ended cleanly,
  // or none ever wrote one. (A reader sees only a dead writer's mark: a live
  // writer's lock keeps it out.)
  const std::string& unclean_mark() const { return unclean_mark_; }

  // The message of a refused program, after InUse or Failed: "PROGRAM: the
  // database in DIRECTORY is in use by HOLDER; ..." or why it could not be
  // locked.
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

  // Gives the lock up without touching a mark. An empty lock file (no mark:
  // a writer that never marked, a reader that made the file) is removed
  // when no one else holds it.
  void Release();

  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  LockMode mode_ = LockMode::Exclusive;
  bool created_ = false;
  bool marked_ = false;  // MarkInUse was called
  int error_ = 0;
  std::string path_;
  std::string directory_;
  std::string holder_;
  std::string unclean_mark_;
};

}  // namespace regform
