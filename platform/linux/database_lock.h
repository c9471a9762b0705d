// The database lock: many programs on one database, one command at a time.
// A program takes the database for each command (or, a tool, for its run):
// shared to read, exclusive to change it, and gives it back when the command
// is done; none holds it while it waits for a person. What is locked, the
// lock file with its change count and writer lines, and why it is safe are
// described at the top of database_lock.cc.
#pragma once

#include <limits.h>

#include <cstdint>
#include <string>

#include "platform/database_guard.h"
#include "platform/lock_file.h"

namespace regform {

// The lock file, beside the database files in the same directory.
constexpr const char* LockFileName = "REGISTER.LCK";

// The exit code of a program of the register that did not get the database
// because another one held it (a tool asked not to wait).
constexpr int ExitDatabaseInUse = 3;

class DatabaseLock final : public DatabaseGuard {
 public:
  static constexpr int NoticeAfterMs = 500;
  static constexpr int NoticeEveryMs = 100;

  DatabaseLock() = default;
  DatabaseLock(const DatabaseLock&) = delete;
  DatabaseLock& operator=(const DatabaseLock&) = delete;
  // Gives the lock up and closes its files (nothing is written).
  ~DatabaseLock() override;

  // Gets the lock of the database in `directory` ready for `program`, taking
  // nothing: the lock file (made when missing, where this program can), and
  // the data file `data_file` (found ignoring case) when there is one.
  // Failed when the lock file is refused (a link, a FIFO), or, for a
  // `writer`, when the data file's name leads nowhere. Where the lock file
  // cannot be written (a read-only directory or file, another user's file)
  // the program goes on as a reader: writable() tells.
  LockOutcome Open(const std::string& directory, const char* data_file, const char* program,
                   bool writer);
  bool writable() const { return writable_; }

  // Takes the database for a command or a run, waiting while another
  // program holds it (with `wait` null it does not wait: InUse). Where the
  // data file is not there yet, the lock file is held instead, which guards
  // the making of a database (CoverDataFile moves the lock to the data file
  // once it is made).
  LockOutcome Take(LockMode mode, LockWait* wait) override;
  bool held() const { return held_fd_ >= 0 || taken_without_file_; }

  // After Taken: whether another program changed the database since this
  // one last held it (always at the first Take, and always where there is
  // no lock file to tell); and what programs that are gone left behind.
  bool changed() const override { return changed_; }
  const CutShort& cut_short() const override { return cut_short_; }

  // With the lock file held exclusively to make the database: the data file
  // is made; the lock moves to it (the mode it was taken in). Failed or InUse (reached from another
  // directory) when it cannot.
  LockOutcome CoverDataFile() override;

  // Held exclusively: before a command's first change (this program's line
  // is made, and synced to disk, the first time; C), and once its commit is
  // done (I; the change count raised when it changed anything). 0 or the
  // system's error number.
  int BeginChanges() override;
  int EndChanges(bool changed) override;
  // Held exclusively: the lines of programs that are gone are cleared (a
  // check found no fault, or a repair is done), or kept as faults let stand
  // (U), so that every start checks again.
  int ClearCutShort() override;
  int KeepUnchecked() override;

  // Gives the lock up (the files stay open for the next Take).
  void Give() override;
  // The program's end: its line is freed (the lock taken exclusively for
  // that, waiting), then everything is given up; the lock file goes when
  // this program is the last one that has it open and no line in it is in
  // use. 0 or the system's error number.
  int EndCleanly();

  // After InUse or while waiting: who holds the database.
  const std::string& holder() const { return holder_; }
  // After Failed: the system's error number (or NotRegularFile, ...).
  int error() const { return error_; }
  // The message of a program that did not get the database: "PROGRAM: the
  // database in DIRECTORY is in use by HOLDER; ..." or which file could not
  // be locked and why.
  std::string RefusalText(const char* program) const;
  // The message of a program that would change the database where the lock
  // file cannot be written (writable() false): why.
  std::string WriteRefusalText(const char* program) const;
  // The message of a program whose BeginChanges failed with `error`.
  static std::string MarkFailureText(const char* program, int error);

 private:
  int OpenLockFile();
  int OpenLockFileOnce();
  bool OpenDataFile();
  bool FindDataFile(char (&path)[PATH_MAX]) const;
  std::string ShownDirectory() const;
  int TargetFd() const;
  std::string LockFilePath() const;
  bool HardLinked() const;
  void ReadContent();
  int OwnLine() const;  // this program's line in content_, or -1
  std::string Holder();
  int WriteAt(size_t offset, const void* bytes, size_t size);
  int Rewrite(bool keep_cut_short_as_unchecked);
  void CloseFiles();

  int lock_fd_ = -1;  // the lock file
  int data_fd_ = -1;  // the data file, once there is one
  int held_fd_ = -1;  // the one of the two the lock is held on
  // The data file was found made whole: no program held the lock file
  // exclusively (making the database) when this one first met it.
  bool maker_checked_ = false;
  bool taken_without_file_ = false;
  bool writable_ = false;
  int write_error_ = 0;  // why not writable
  LockMode mode_ = LockMode::Shared;
  std::string directory_;
  std::string path_;
  const char* data_file_ = "";
  char program_[ProgramCapacity + 1] = "";
  char boot_[BootIdLength + 1] = "";
  long pid_ = 0;  // this program's, looked up once at Open
  // The lock file's bytes as last read and parsed: a Take that reads the
  // same bytes again parses nothing.
  uint8_t read_bytes_[LockFileCapacity + 1] = {};
  size_t read_length_ = 0;
  bool read_parsed_ = false;
  LockFileContent content_;
  bool have_changes_ = false;
  uint64_t last_changes_ = 0;
  bool changed_ = true;
  CutShort cut_short_;
  int own_line_ = -1;  // this program's writer line, from 0
  int error_ = 0;
  const char* failed_file_ = LockFileName;
  std::string holder_;
};

}  // namespace regform
