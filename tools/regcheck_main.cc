// regcheck: checks the register database in a directory (the current one by
// default) and, with --repair, repairs it. Prints one line per fault found
// and per change made. Exit code: 0 when the database is sound (after the
// repair, with --repair), 1 when faults remain, 2 when the repair was stopped
// by a file error (the engine's error is printed on standard error) or when
// the command line is wrong.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "platform/console.h"
#include "platform/linux/clock.h"
#include "platform/linux/command_line.h"
#include "platform/linux/files.h"
#include "platform/linux/heap.h"
#include "tools/database_check.h"
#include "tools/database_repair.h"

namespace regform {
namespace {

constexpr int ExitSound = 0, ExitFaults = 1, ExitStopped = 2;

// The engine's fatal report runs on a console nobody sees; its key wait gets
// a key at once, and the program's end prints the report on standard error.
class ImmediateKeyboard : public Keyboard {
 public:
  uint8_t ReadKey() override { return 13; }
};

class SilentSpeaker : public Speaker {
 public:
  void Tone(int) override {}
  void Delay(int) override {}
  void Silence() override {}
};

class StderrProgramEnd : public ProgramEnd {
 public:
  void LeaveNote(const std::string& line) override { notes_.push_back(line); }
  [[noreturn]] void Exit(int) override {
    std::fputs("regcheck: the repair was stopped by a file error:\n", stderr);
    for (const std::string& note : notes_) std::fprintf(stderr, "  %s\n", note.c_str());
    const uint16_t code = Engine().error_code;
    if (code != 0 && code != engine_error::ShortRead && code != engine_error::ShortWrite &&
        code < engine_error::RecordTooLong) {
      std::fprintf(stderr, "  error %u is the system's: %s\n", code, std::strerror(code));
    }
    std::fputs("regcheck: the database may be only partly repaired; run regcheck --repair again\n",
               stderr);
    std::exit(ExitStopped);
  }

 private:
  std::vector<std::string> notes_;
};

void PrintLines(const char* heading, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  std::printf("%s\n", heading);
  for (const std::string& line : lines) std::printf("  %s\n", line.c_str());
}

int Check(FileSystem& files) {
  const DatabaseScan scan = ScanDatabase(files);
  if (scan.findings.empty()) {
    std::printf("regcheck: no faults found\n");
    return ExitSound;
  }
  PrintLines("Faults found:", scan.findings.Lines());
  if (scan.data_opened) {
    std::printf("regcheck: %zu faults found; run regcheck --repair to repair them\n",
                scan.findings.count());
  } else {
    std::printf("regcheck: %zu faults found; %s cannot be repaired\n", scan.findings.count(),
                DataFileName);
  }
  return ExitFaults;
}

int Repair(Platform& platform) {
  const RepairOutcome outcome = RepairDatabase(platform);
  if (outcome.problems_before.empty()) {
    std::printf("regcheck: no faults found; nothing changed\n");
    return ExitSound;
  }
  PrintLines("Faults found:", outcome.problems_before);
  PrintLines("Changes made:", outcome.changes);
  if (outcome.Sound()) {
    std::printf("regcheck: repaired; no faults remain\n");
    return ExitSound;
  }
  PrintLines("Faults remaining:", outcome.problems_after);
  if (!outcome.repairable) {
    std::printf("regcheck: %s cannot be repaired\n", DataFileName);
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
    "by a file error, or the command line was wrong.\n",
};

int Run(int argc, char** argv) {
  const CommandLine command_line = ReadCommandLine(Program, argc, argv);
  const bool repair = command_line.Given(RepairOption);
  EnterDirectory(Program, command_line);
  static Console console;
  static ImmediateKeyboard keyboard;
  static LinuxClock clock;
  static LinuxFileSystem files;
  static SilentSpeaker speaker;
  static LinuxHeap heap;
  static StderrProgramEnd program_end;
  static Platform platform;
  platform.console = &console;
  platform.keyboard = &keyboard;
  platform.clock = &clock;
  platform.files = &files;
  platform.speaker = &speaker;
  platform.heap = &heap;
  platform.program_end = &program_end;
  return repair ? Repair(platform) : Check(files);
}

}  // namespace
}  // namespace regform

int main(int argc, char** argv) {
  return regform::Run(argc, argv);
}
