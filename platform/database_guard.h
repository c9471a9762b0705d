// How a program shares its database with the others that have it open: it
// takes the database for each command, shared to read or exclusive to
// change it, and gives it back once the command is done (its changes
// committed), so that it holds nothing while it waits for a person. On Linux
// the database lock (platform/linux/database_lock.h) is the guard; the tests
// use a fake one.
//
// What a program learns when it takes the database: whether another program
// changed it since this one last had it (its caches are then to be read
// again), and whether a program that is gone was cut short in a change (the
// database is then to be checked first, cut_short).
#pragma once

#include <cstdio>
#include <string>

#include "platform/lock_file.h"

namespace regform {

enum class LockMode { Exclusive, Shared };

enum class LockOutcome {
  Taken,    // the lock is held
  InUse,    // another program holds it (a Take that does not wait)
  GivenUp,  // the wait was given up
  Failed,   // a file could not be opened or locked
};

// A program that waits for the database.
class LockWait {
 public:
  // Called a few times a second once a wait has lasted half a second, with
  // the words for who holds the database ("process 4711 (regform)"). True
  // gives the wait up.
  virtual bool StillWaiting(const std::string& holder) = 0;

 protected:
  ~LockWait() = default;
};

// A program's wait for the database said once in a plain line on `out`
// ("PROGRAM: waiting for the database, in use by HOLDER"), never given up:
// the tools' wait, and regform's before its form stands.
class SayingWait final : public LockWait {
 public:
  SayingWait(const char* program, std::FILE* out) : program_(program), out_(out) {}
  bool StillWaiting(const std::string& holder) override;

 private:
  const char* program_;
  std::FILE* out_;
  bool said_ = false;
};

class DatabaseGuard {
 public:
  virtual ~DatabaseGuard() = default;

  // Takes the database, waiting while another program holds it (with
  // `wait` null: InUse at once).
  virtual LockOutcome Take(LockMode mode, LockWait* wait) = 0;
  // After Taken: another program changed the database since this one last
  // held it; the lines of programs that are gone.
  virtual bool changed() const = 0;
  virtual const CutShort& cut_short() const = 0;
  // Held exclusively: before a command's first change, and once its commit
  // is done (with whether it changed anything). 0 or the system's error
  // number.
  virtual int BeginChanges() = 0;
  virtual int EndChanges(bool changed) = 0;
  // Held exclusively: what programs that are gone left is cleared (a check
  // found no fault, or a repair is done), or kept as faults let stand, which
  // every start checks again but no command repairs by itself.
  virtual int ClearCutShort() = 0;
  virtual int KeepUnchecked() = 0;
  // Held exclusively where there was no database: it is made, and the lock
  // moves to its data file. InUse or Failed when it cannot.
  virtual LockOutcome CoverDataFile() = 0;
  // Gives the database back.
  virtual void Give() = 0;
};

}  // namespace regform
