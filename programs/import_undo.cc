// regimport's fatal-error handler (import_undo.h).
#include "programs/import_undo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "check/database_repair.h"
#include "programs/tool_database.h"

namespace regform {
namespace {

// The advice after a put-back that failed; space adds the hint to free space first.
void SayRunRepair(bool space) {
  std::fprintf(stderr,
               "regimport: the database is not yet as it was before the import: %srun regcheck "
               "--repair\n",
               space ? "free space, then " : "");
}

}  // namespace

// creating is held by reference, so the handler sees the value that OpenToolDatabase sets later.
UndoImportOnFatalError::UndoImportOnFatalError(RegisterDatabase& database, const bool& creating)
    : database_(database),
      creating_(creating),
      exit_("regimport: stopped by a file error: ", ExitFailed),
      exit_putting_back_("regimport: stopped again while putting the database back: ", ExitFailed,
                         SayRunRepair) {}

void UndoImportOnFatalError::OnFatalError(uint16_t code, const uint8_t* name, RecordNumber n) {
  // An error raised while PutBack runs ends the program here at once, with the repair advice.
  if (putting_back_) exit_putting_back_.OnFatalError(code, name, n);
  // Before Begin there is no slot count yet, so an update has nothing to undo and the program
  // prints and exits as any tool does.
  if (!creating_ && slot_count_ == 0) exit_.OnFatalError(code, name, n);
  exit_.Say(code, name, n);
  // Set before PutBack so that an engine error inside it takes the first branch above.
  putting_back_ = true;
  // The free-space hint follows only a put-back that succeeded; when it fails, PutBack has already
  // given the regcheck advice.
  if (PutBack() && IsSpaceEngineError(code)) {
    std::fputs(
        "regimport: the disk is full (or a file-size limit was reached): free space, then run "
        "regimport again\n",
        stderr);
  }
  std::fflush(stderr);
  std::exit(ExitFailed);
}

void UndoImportOnFatalError::Abandon(const std::string& why) {
  std::fprintf(stderr, "regimport: %s\n", why.c_str());
  putting_back_ = true;
  PutBack();
  std::fflush(stderr);
  std::exit(ExitFailed);
}

bool UndoImportOnFatalError::PutBack() {
  int error = 0;
  std::string failed;
  const char* done = nullptr;
  if (creating_) {
    database_.Discard();
    error = RemoveDatabaseFiles(*Engine().files);
    failed = "the files of the new database could not be removed";
    done = "the new database was removed again";
  } else {
    error = database_.CutBack(slot_count_, record_, record_number_);
    failed = std::string(DataFileName) + " could not be cut back";
    done = "the database is as it was before";
  }
  if (error != 0) {
    std::fprintf(stderr, "regimport: %s (%s)\n", failed.c_str(), std::strerror(error));
    SayRunRepair(IsSpaceError(error));
    return false;
  }
  // Reached only on success; on failure the lock is not closed and keeps its mark.
  CloseToolDatabase(database_);
  std::fprintf(stderr, "regimport: nothing imported; %s\n", done);
  return true;
}

}  // namespace regform
