// regcheck: checks the register database in a directory (the current one by
// default) and, with --repair, repairs it. Prints one line per fault found
// and per change made. Exit code: 0 when the database is sound (after the
// repair, with --repair), 1 when faults remain, 2 when the repair was stopped
// by a file error (the engine's error is printed on standard error) or when
// the command line is wrong. While another program has the database,
// regcheck waits for it.
//
// The check holds the lock shared, so that no writer changes the files while
// they are read; the repair holds it exclusively, as every writer does, and
// leaves its mark in the lock file until it has left a sound database: a
// repair cut short (a full disk, a kill) is then checked again by the next
// regform start. A repair that changed nothing leaves the lock file as it
// found it (an earlier program's mark stays; it adds none of its own).

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "check/database_check.h"
#include "check/database_repair.h"
#include "platform/linux/command_line.h"
#include "programs/program_start.h"
#include "register/database_files.h"
#include "register/register_database.h"

namespace regform {
namespace {

constexpr int ExitSound = 0, ExitFaults = 1, ExitStopped = 2;

// What to do after a repair was stopped: free space first when the disk (or
// a limit) was full.
void SayRunAgain(bool space) {
  if (space) {
    std::fputs(
        "regcheck: the disk is full (or a file-size limit was reached): free space, "
        "then run regcheck --repair again\n",
        stderr);
  } else {
    std::fputs("regcheck: the database may be only partly repaired; run regcheck --repair again\n",
               stderr);
  }
}

int Check(FileSystem& files) {
  const DatabaseScan scan = ScanDatabase(files);
  if (scan.findings.empty()) {
    std::printf("regcheck: no faults found\n");
    return ExitSound;
  }
  PrintLines(stdout, "Faults found:", scan.findings.Lines());
  const std::string found = scan.findings.CountText() + " found";
  if (const char* irregular = scan.IrregularFile()) {
    std::printf(
        "regcheck: %s; %s is not a regular file: put the file back, then run regcheck --repair\n",
        found.c_str(), irregular);
  } else if (scan.data_opened) {
    std::printf("regcheck: %s; run regcheck --repair to repair %s\n", found.c_str(),
                scan.findings.count() == 1 ? "it" : "them");
  } else {
    std::printf("regcheck: %s; %s cannot be repaired\n", found.c_str(), DataFileName);
  }
  return ExitFaults;
}

// A file error that stops the repair: the engine's error on standard error,
// and the exit code that says the repair was cut short. The lock file keeps
// the repair's mark, so the next regform start checks the database again.
// *changed tells whether the repair changed any file.
int Repair(Platform& platform, bool* changed) {
  static ExitOnFatalError stop_repair("regcheck: the repair was stopped by a file error:\n  ",
                                      ExitStopped, SayRunAgain);
  const RepairOutcome outcome = RepairDatabase(platform, stop_repair);
  *changed = !outcome.changes.empty();
  if (outcome.problems_before.empty()) {
    std::printf("regcheck: no faults found; nothing changed\n");
    return ExitSound;
  }
  PrintLines(stdout, "Faults found:", outcome.problems_before);
  PrintLines(stdout, "Changes made:", outcome.changes);
  if (outcome.Sound()) {
    std::printf("regcheck: repaired; no faults remain\n");
    return ExitSound;
  }
  if (outcome.stopped_by != 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "regcheck: the repair was stopped by a file error: %s\n",
                 std::strerror(outcome.stopped_by));
    SayRunAgain(IsSpaceError(outcome.stopped_by));
    return ExitStopped;
  }
  PrintLines(stdout, "Faults remaining:", outcome.problems_after);
  if (!outcome.repairable) {
    std::printf("regcheck: the database cannot be repaired: %s\n", outcome.not_repairable.c_str());
  }
  return ExitFaults;
}

const ProgramOption Options[] = {
    {"repair", "repair the faults found, then check again"},
};
constexpr int RepairOption = 0;

const ProgramDescription Program = {
    "regcheck",
    "[DIRECTORY]",
    "Check the register database in DIRECTORY (the current directory by default):\n"
    "REGISTER.DAT, REGISTER.I3 and REGISTER.I4. Changes nothing unless --repair is given.\n",
    Options,
    1,
    "Exit status: 0 the database is sound, 1 faults remain, 2 the repair was stopped\n"
    "by a file error, or the command line was wrong. While another program has the\n"
    "database, regcheck waits for it.\n",
};

// What a program that is gone left in the lock file: it was cut short in a
// change (or faults were let stand). Not a fault of the files by itself; the
// next regform start checks the database for it, and a repair that leaves a
// sound database clears it.
void NoteCutShort(const DatabaseLock& lock) {
  if (!lock.cut_short().found) return;
  std::printf("Note: the last program that changed the database, %s, did not end cleanly.\n",
              lock.cut_short().who.c_str());
}

// A new dump that never took REGISTER.Lod's place: a dump cut short. No
// fault of the database; the repair takes it away (the next dump would
// replace it anyway).
void NoteDumpCutShort(FileSystem& files, bool repair) {
  FileHandle handle = NoFile;
  if (files.OpenReadOnly(TransferFileNewName, &handle) != 0) return;
  files.Close(handle);
  std::printf("Note: %s was left by a dump that was cut short; %s is the last whole dump.\n",
              TransferFileNewName, TransferFileName);
  if (repair && files.Remove(TransferFileNewName) == 0) {
    std::printf("Note: %s removed.\n", TransferFileNewName);
  }
}

int Run(int argc, char** argv) {
  const CommandLine command_line = ReadCommandLine(Program, argc, argv);
  const bool repair = command_line.Given(RepairOption);
  EnterDirectory(Program, command_line);
  static ScreenlessPlatform screenless;
  FileSystem& files = screenless.files;
  // Nothing to check, and nothing to make: no file is created.
  if (!DatabaseFilesPresent(files)) {
    std::printf("regcheck: no register database in '%s'\n",
                ShownDirectory(command_line.directory).c_str());
    return ExitFaults;
  }
  static DatabaseLock lock;
  if (const int refused = TakeDatabaseForRun(lock, "regcheck", repair)) return refused;
  NoteCutShort(lock);
  NoteDumpCutShort(files, repair);
  Platform& platform = screenless.platform;
  if (!repair) {
    const int result = Check(files);
    lock.EndCleanly();
    return result;
  }
  if (const int error = lock.BeginChanges()) {
    std::fprintf(stderr, "%s\n", DatabaseLock::MarkFailureText("regcheck", error).c_str());
    SayRunAgain(IsSpaceError(error));
    lock.EndCleanly();
    return ExitStopped;
  }
  bool changed = false;
  const int result = Repair(platform, &changed);
  // A sound database clears what programs that are gone left; faults that
  // remain are kept for the next start of regform to check again. A repair
  // stopped by a file error leaves its own line in the middle of a change,
  // for the same.
  if (result == ExitStopped) return result;
  if (result == ExitSound) {
    lock.ClearCutShort();
  } else {
    lock.KeepUnchecked();
  }
  lock.EndChanges(changed);
  lock.EndCleanly();
  return result;
}

}  // namespace
}  // namespace regform

int main(int argc, char** argv) {
  // A write past the file-size limit (ulimit -f) must fail (EFBIG) and stop
  // the repair with its message and exit code, not kill the program.
  std::signal(SIGXFSZ, SIG_IGN);
  return regform::Run(argc, argv);
}
