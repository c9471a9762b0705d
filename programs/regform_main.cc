// The program's entry: reads the command line (the database's directory,
// --help, --version) before anything else, refuses to draw into anything but
// a terminal, gets the database lock ready (the form takes the database for
// each command, so any number of programs may share it), opens a database
// it cannot write read-only, checks the database when a program that is
// gone was cut short in a change, sets up the Linux services with the
// curses terminal as display and keyboard, and runs the form. A hang-up or
// termination signal, noticed while the program waits for a key, runs the
// normal shutdown before the program ends; only a shutdown that closed the
// files frees this program's line in the lock file (lock_file.h), so every
// other end, in the middle of a change, is seen by the next program.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "check/unclean_end.h"
#include "engine/engine_state.h"
#include "form/main_loop.h"
#include "platform/linux/clock.h"
#include "platform/linux/command_line.h"
#include "platform/linux/curses_terminal.h"
#include "platform/linux/database_lock.h"
#include "platform/linux/files.h"
#include "platform/linux/heap.h"
#include "platform/linux/printer.h"
#include "platform/linux/program_end.h"
#include "platform/linux/speaker.h"
#include "programs/program_start.h"
#include "programs/running_repair.h"
#include "register/database_files.h"
#include "register/register_database.h"

namespace {

// One form for the whole run, in static storage (two records, the screen
// image and the open files), reachable from the termination callback.
regform::FormApp app;
regform::DatabaseLock lock;

void EndLockIfClean() {
  if (app.closed_cleanly) lock.EndCleanly();
}

// A file error that stops the repair offered at start-up (before the full
// screen): the error on standard error, and the program ends. The mark of
// the unclean end stays, so the next start checks again.
void SayStartAgainOnError(bool space) {
  regform::SayStartAgain(stderr, space);
}

// Before the form: when a program that is gone was cut short in a change
// (or faults were let stand), the database is checked, and repaired if the
// user wants, in plain lines; what it leaves in the lock file follows the
// answer. Left beside no database at all, it is nothing to check.
regform::StartChoice CheckAtStart(regform::Platform& platform, bool database_present) {
  using namespace regform;
  SayingWait wait("regform", stdout);
  if (lock.Take(LockMode::Exclusive, &wait) != LockOutcome::Taken) return StartChoice::GoOn;
  StartChoice choice = StartChoice::GoOn;
  if (lock.cut_short().found && database_present) {
    static ExitOnFatalError stop_repair("regform: the repair was stopped by a file error: ",
                                        regform::ExitFailed, SayStartAgainOnError);
    choice = CheckAfterUncleanEnd(platform, stop_repair, lock.cut_short().who, stdin, stdout);
  }
  if (lock.cut_short().found && choice == StartChoice::GoOn) lock.ClearCutShort();
  if (choice == StartChoice::GoOnPastFaults) lock.KeepUnchecked();
  lock.Give();
  return choice;
}

const regform::ProgramDescription Program = {
    "regform",
    "[DIRECTORY]",
    "Show the register form on the terminal and keep its records in DIRECTORY\n"
    "(the current directory by default), in REGISTER.DAT, REGISTER.I3 and REGISTER.I4.\n",
    nullptr,
    0,
    "Environment:\n"
    "  REGFORM_PRINTER  where F5 prints: a device or a file (appended to), or\n"
    "                   |COMMAND to pipe each printout to a command, e.g. '|lp -d office'\n"
    "  REGFORM_PRINT_TIMEOUT\n"
    "                   seconds a print may run before it is given up (default 60)\n"
    "  ESCDELAY         milliseconds to wait after Esc for the rest of a key\n"
    "  NO_COLOR         set and not empty: the form without colours\n"
    "Exit status: 0 after Esc, 1 when it cannot start or after a fatal error, 2 when\n"
    "the command line is wrong.\n",
};

}  // namespace

int main(int argc, char** argv) {
  using namespace regform;
  const CommandLine command_line = ReadCommandLine(Program, argc, argv);
  // A printer path or command is meant from where regform was started, also
  // when the database lives in another directory.
  KeepPrinterDirectory();
  EnterDirectory(Program, command_line);
  if (!HaveTerminal()) {
    std::fputs("regform: needs a terminal; standard input and output must not be redirected\n",
               stderr);
    return regform::ExitFailed;
  }
  RefuseUnusableTerminal();  // before the lock file is made
  if (lock.Open(".", DataFileName, "regform", true) != LockOutcome::Taken) {
    std::fprintf(stderr, "%s\n", lock.RefusalText("regform").c_str());
    return regform::ExitFailed;
  }

  // A printer device or pipe that goes away must fail the line being
  // printed (EPIPE), not end the program and lose the form.
  std::signal(SIGPIPE, SIG_IGN);
  // A write past the file-size limit (ulimit -f) must fail (EFBIG) and end
  // in the fatal report, not kill the program with the terminal left in
  // full-screen mode.
  std::signal(SIGXFSZ, SIG_IGN);

  static Console console;
  static LinuxClock clock;
  static LinuxFileSystem files;
  static LinuxPrinter printer;
  static LinuxHeap heap;
  static LinuxProgramEnd program_end;
  static CursesTerminal terminal(console);
  static LinuxSpeaker speaker(console, &terminal);

  static Platform platform;
  platform.console = &console;
  platform.keyboard = &terminal;
  platform.display = &terminal;
  platform.clock = &clock;
  platform.files = &files;
  platform.printer = &printer;
  platform.speaker = &speaker;
  platform.heap = &heap;
  platform.program_end = &program_end;
  platform.guard = &lock;

  // A database that cannot be written is opened read-only; none at all,
  // where none can be made, is nothing to show.
  const bool present = DatabaseFilesPresent(files);
  const bool read_only = !lock.writable() || (present && !DatabaseFilesWritable(files));
  if (!present && (read_only || ::access(".", W_OK) != 0)) {
    std::fprintf(stderr, "regform: no register database in '%s', and none can be made there\n",
                 ShownDirectory(command_line.directory).c_str());
    lock.EndCleanly();
    return regform::ExitFailed;
  }
  if (!read_only) {
    switch (CheckAtStart(platform, present)) {
      case StartChoice::GoOn:
      case StartChoice::GoOnPastFaults:
        break;
      case StartChoice::Quit:
        lock.EndCleanly();
        return 0;
      case StartChoice::Stopped:
        return regform::ExitFailed;
    }
  }

  program_end.SetRestoreHook([] {
    terminal.Restore();
    EndLockIfClean();
  });
  // The shutdown runs only while the files are open and no fatal error is
  // being reported (that report ends the program on its own).
  terminal.SetTerminationCallback([] {
    if (app.files_open && Engine().error_code == 0) Shutdown(app);
    EndLockIfClean();
  });
  terminal.Start();
  static RunningRepair repair(platform, app.fatal_report);
  StartOptions options;
  options.read_only = read_only;
  options.recovery = &repair;
  // A first start makes the data file: the lock covers it from then on.
  options.files_opened = [] {
    const LockOutcome outcome = lock.CoverDataFile();
    if (outcome == LockOutcome::Taken) return;
    terminal.Restore();
    std::fprintf(stderr, "%s\n", lock.RefusalText("regform").c_str());
    std::exit(outcome == LockOutcome::InUse ? ExitDatabaseInUse : regform::ExitFailed);
  };
  RunRegform(app, platform, options);
}
