// The program's entry: reads the command line (the database's directory,
// --help, --version) before anything else, refuses to draw into anything but
// a terminal, takes the database lock (a second regform, or any other
// program that writes the database, is refused with exit code 3 before a
// file is touched), checks the database when the last run did not end
// cleanly, sets up the Linux services with the curses terminal as display
// and keyboard, and runs the form. A hang-up or termination signal, noticed
// while the program waits for a key, runs the normal shutdown so the
// database files are flushed and closed before the program ends. Only a
// shutdown that closed the files ends the lock cleanly; every other end
// leaves its mark for the next start, and so does a clean end after the
// user chose to go on past faults the check found (the earlier mark is put
// back, so that the next start checks again).
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "check/database_repair.h"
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
#include "register/database_files.h"
#include "register/register_database.h"

namespace {

// One form for the whole run, in static storage (two records, the screen
// image and the open files), reachable from the termination callback.
regform::FormApp app;
regform::DatabaseLock lock;

constexpr int ExitCannotStart = 1;

// The user went on past faults that the check after an unclean end found.
bool faults_let_stand = false;

void EndLockIfClean() {
  if (!app.closed_cleanly) return;
  if (faults_let_stand) {
    lock.EndLeavingEarlierMark();
  } else {
    lock.EndCleanly();
  }
}

// A file error that stops the repair offered at start-up (before the full
// screen): the error on standard error, and the program ends. The mark of
// the unclean end stays, so the next start checks again.
void SayStartAgainOnError(bool space) {
  regform::SayStartAgain(stderr, space);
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
    "the command line is wrong, 3 when another program is using the database.\n",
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
    return ExitCannotStart;
  }
  if (const int refused = LockDatabase(lock, "regform", LockMode::Exclusive)) return refused;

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

  // The last run did not end cleanly: check (and perhaps repair) before
  // the form appears, in plain lines. A mark beside no database at all
  // leaves nothing to check; the start makes a new one.
  if (!lock.unclean_mark().empty() && DatabaseFilesPresent(files)) {
    static ExitOnFatalError stop_repair(
        "regform: the repair was stopped by a file error: ", ExitCannotStart, SayStartAgainOnError);
    switch (CheckAfterUncleanEnd(platform, stop_repair, lock.unclean_mark(), stdin, stdout)) {
      case StartChoice::GoOn:
        break;
      case StartChoice::GoOnPastFaults:
        faults_let_stand = true;
        break;
      case StartChoice::Quit:
        return 0;
      case StartChoice::Stopped:
        return ExitCannotStart;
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
  // From here on the database may change: the mark stays until a clean end.
  if (const int error = lock.MarkInUse("regform")) {
    terminal.Restore();
    std::fprintf(stderr, "%s\n", DatabaseLock::MarkFailureText("regform", error).c_str());
    return ExitCannotStart;
  }
  // A first start makes the data file: the lock covers it from then on.
  RunRegform(app, platform, [] {
    const LockOutcome outcome = lock.CoverDataFile(DataFileName);
    if (outcome == LockOutcome::Taken) return;
    terminal.Restore();
    std::exit(RefuseLock(lock, "regform", outcome));
  });
}
