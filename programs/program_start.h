// What the programs share at their start: the database lock taken (or the
// refusal printed), the engine's platform for a program without a screen
// (the Linux files and heap), and the engine's fatal-error handler that
// prints the error on standard error and ends the program.
#pragma once

#include <cstdint>
#include <string>

#include "engine/engine_state.h"
#include "platform/linux/database_lock.h"
#include "platform/linux/files.h"
#include "platform/linux/heap.h"
#include "platform/platform.h"

namespace regform {

// The exit code of a program that could not do its work (refused, failed).
constexpr int ExitFailed = 1;

// A fatal engine error: `lead` and the engine's error on standard error,
// then `advice` (when given) with whether the error was one of room (a full
// disk, a limit), and the program ends with `exit_code`. An immediate end
// runs no exit handlers and flushes nothing but standard error (a forked
// child's end).
class ExitOnFatalError : public FatalErrorHandler {
 public:
  enum class End { Normal, Immediate };
  ExitOnFatalError(const char* lead, int exit_code, void (*advice)(bool space) = nullptr,
                   End end = End::Normal)
      : lead_(lead), exit_code_(exit_code), advice_(advice), end_(end) {}
  [[noreturn]] void OnFatalError(uint16_t code, const uint8_t* name, RecordNumber n) override;
  // The first line alone: `lead` and the engine's error on standard error.
  void Say(uint16_t code, const uint8_t* name, RecordNumber n) const;

 private:
  const char* lead_;
  int exit_code_;
  void (*advice_)(bool space);
  End end_;
};

// The engine's platform of a program without a screen, keyboard or clock.
struct ScreenlessPlatform {
  LinuxFileSystem files;
  LinuxHeap heap;
  Platform platform{.files = &files, .heap = &heap};
};

// Gets the lock of the database in the current directory ready for
// `program` (a `writer` or not) and takes it for the program's run, waiting
// while another program has the database. 0 when taken; otherwise the
// refusal is on standard error, nothing is held, and the exit code is
// returned.
int TakeDatabaseForRun(DatabaseLock& lock, const char* program, bool writer);

}  // namespace regform
