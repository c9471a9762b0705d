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

void ExitOnFatalError::OnFatalError(uint16_t code, const uint8_t* name, RecordNumber n) {
  Say(code, name, n);
  if (advice_ != nullptr) advice_(IsSpaceEngineError(code));
  std::fflush(stderr);
  if (end_ == End::Immediate) _exit(exit_code_);
  std::exit(exit_code_);
}

int RefuseLock(DatabaseLock& lock, const char* program, LockOutcome outcome) {
  std::fprintf(stderr, "%s\n", lock.RefusalText(program).c_str());
  lock.EndLeavingEarlierMark();
  return outcome == LockOutcome::InUse ? ExitDatabaseInUse : ExitFailed;
}

int LockDatabase(DatabaseLock& lock, const char* program, LockMode mode) {
  LockOutcome outcome = lock.Take(".", mode);
  if (outcome == LockOutcome::Taken) outcome = lock.CoverDataFile(DataFileName);
  return outcome == LockOutcome::Taken ? 0 : RefuseLock(lock, program, outcome);
}

}  // namespace regform
