// The programs' shared start-up (program_start.h).
#include "programs/program_start.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "check/database_repair.h"
#include "engine/error_report.h"
#include "register/database_files.h"

namespace regform {

void ExitOnFatalError::Say(uint16_t code, const uint8_t* name, RecordNumber n) const {
  char error[256];
  DescribeEngineError(code, EngineTransferError(), name, n, error, sizeof error);
  std::fprintf(stderr, "%s%s\n", lead_, error);
}

// Immediate uses _exit, which skips exit handlers and stdio flushing, so standard error is flushed
// by hand first.
void ExitOnFatalError::OnFatalError(uint16_t code, const uint8_t* name, RecordNumber n) {
  Say(code, name, n);
  if (advice_ != nullptr) advice_(IsSpaceEngineError(code));
  std::fflush(stderr);
  if (end_ == End::Immediate) _exit(exit_code_);
  std::exit(exit_code_);
}

int TakeDatabaseForRun(DatabaseLock& lock, const char* program, bool writer) {
  const LockOutcome opened = lock.Open(".", DataFileName, program, writer);
  // The lock opened but a writer may not write, so the write refusal is printed instead of the
  // usual one.
  if (opened == LockOutcome::Taken && writer && !lock.writable()) {
    std::fprintf(stderr, "%s\n", lock.WriteRefusalText(program).c_str());
    lock.EndCleanly();
    return ExitFailed;
  }
  if (opened == LockOutcome::Taken) {
    SayingWait wait(program, stderr);
    if (lock.Take(writer ? LockMode::Exclusive : LockMode::Shared, &wait) == LockOutcome::Taken) {
      return 0;
    }
  }
  // Reached when Open did not take the lock or Take did not; the lock is ended cleanly so nothing
  // stays held.
  std::fprintf(stderr, "%s\n", lock.RefusalText(program).c_str());
  lock.EndCleanly();
  return ExitFailed;
}

}  // namespace regform
