// The program's entry: reads the command line (the database's directory,
// --help, --version) before anything else, refuses to draw into anything but
// a terminal, sets up the Linux services with the curses terminal as display
// and keyboard, and runs the form. A hang-up or termination signal, noticed
// while the program waits for a key, runs the normal shutdown so the
// database files are flushed and closed before the program ends.
#include <csignal>
#include <cstdio>

#include "engine/engine_state.h"
#include "form/main_loop.h"
#include "platform/linux/clock.h"
#include "platform/linux/command_line.h"
#include "platform/linux/curses_terminal.h"
#include "platform/linux/files.h"
#include "platform/linux/heap.h"
#include "platform/linux/printer.h"
#include "platform/linux/program_end.h"
#include "platform/linux/speaker.h"

namespace {

// One form for the whole run, in static storage (two records, the screen
// image and the open files), reachable from the termination callback.
regform::FormApp app;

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
    "  ESCDELAY         milliseconds to wait after Esc for the rest of a key\n",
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
    return 1;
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

  program_end.SetRestoreHook([] { terminal.Restore(); });
  // The shutdown runs only while the files are open and no fatal error is
  // being reported (that report ends the program on its own).
  terminal.SetTerminationCallback([] {
    if (app.files_open && Engine().error_code == 0) Shutdown(app);
  });
  terminal.Start();
  RunRegform(app, platform);
}
