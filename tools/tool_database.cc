/*
 * Opens and closes the register database for the tools under a lock held in a file-scope
 * DatabaseLock. StartToolEngine must run first: it sets the program name used in every message and
 * starts the engine with a handler that prints a file error and exits. OpenToolDatabase takes the
 * lock, then creates or opens the files; CloseToolDatabase flushes, closes and releases.
 */
#include "tools/tool_database.h"

#include <cstdio>
#include <cstdlib>

#include "engine/error_report.h"
#include "engine/page_cache.h"
#include "form/database_files.h"
#include "platform/linux/database_lock.h"
#include "platform/linux/files.h"
#include "platform/linux/heap.h"

namespace regform {
namespace {

// Program name for messages; stays empty until StartToolEngine sets it.
const char* tool_program = "";
DatabaseLock lock;

// A file error: the engine's error on standard error, and the program ends
// as failed.
class ReportOnStandardError : public FatalErrorHandler {
 public:
  void OnFatalError(uint16_t code, const uint8_t* name, RecordNumber n) override {
    char error[256];
    DescribeEngineError(code, EngineTransferError(), name, n, error, sizeof error);
    std::fprintf(stderr, "%s: stopped by a file error: %s\n", tool_program, error);
    std::exit(ExitFailed);
  }
};

bool OpenExisting(FormApp& app) {
  OpenRecordFile(app.register_data, FileName(DataFileName).Raw(), FormRecordLength);
  for (const IndexFile& file : IndexFiles) {
    // Checked before each index open so the first failure stops the loop; the final return checks
    // the last index.
    if (!LastOpOk()) return false;
    OpenKeyIndex(app.*file.index, FileName(file.file_name).Raw(), file.key_length, true);
  }
  return LastOpOk();
}

// The lock, exclusive and marked for a tool that adds records, shared for
// one that reads; false (with the message printed) when the tool must not
// go on.
bool LockDatabase(const char* directory, bool writer) {
  // The lock is always taken in the current directory; `directory` only names it in messages.
  const LockOutcome outcome = lock.Take(".", writer ? LockMode::Exclusive : LockMode::Shared);
  if (outcome != LockOutcome::Taken) {
    std::fprintf(stderr, "%s\n", lock.RefusalText(tool_program).c_str());
    // Only a lock held by another program exits; any other refusal returns false.
    if (outcome == LockOutcome::InUse) std::exit(ExitDatabaseInUse);
    return false;
  }
  if (!writer) return true;
  // A non-empty mark means a previous writer did not end cleanly, so this writer gives the lock up
  // without marking it in use.
  if (!lock.unclean_mark().empty()) {
    std::fprintf(stderr,
                 "%s: the last program that changed the database in '%s', %s, did not end "
                 "cleanly; start regform or run regcheck --repair first. Nothing was changed.\n",
                 tool_program, directory != nullptr ? directory : ".", lock.unclean_mark().c_str());
    lock.Release();
    return false;
  }
  if (const int error = lock.MarkInUse(tool_program)) {
    std::fprintf(stderr, "%s\n", DatabaseLock::MarkFailureText(tool_program, error).c_str());
    lock.EndCleanly();
    return false;
  }
  return true;
}

}  // namespace

void StartToolEngine(const char* program, FormApp& app) {
  // The statics outlive the call because app.platform keeps a pointer to platform.
  static LinuxFileSystem files;
  static LinuxHeap heap;
  static ReportOnStandardError fatal_error;
  static Platform platform{.files = &files, .heap = &heap};  // no screen, keyboard or clock
  tool_program = program;
  app.platform = &platform;
  StartEngine(files, heap, fatal_error);
}

bool OpenToolDatabase(FormApp& app, const char* directory, bool create_missing) {
  if (!LockDatabase(directory, create_missing)) return false;
  bool opened = false;
  if (create_missing) {
    // Failure shows only as text on the message line, so it is cleared first.
    app.message_line.length = 0;
    OpenDataFile(app);
    OpenIndexFiles(app);
    opened = app.message_line.length == 0;
  } else {
    opened = OpenExisting(app);
  }
  if (!opened) {
    std::fprintf(stderr, "%s: cannot open%s the register database in '%s' (%s, %s, %s)\n",
                 tool_program, create_missing ? " or create" : "",
                 directory != nullptr ? directory : ".", DataFileName, IndexFiles[0].file_name,
                 IndexFiles[1].file_name);
    // On failure the lock is given up here, so the caller must not call CloseToolDatabase.
    lock.EndCleanly();
  }
  return opened;
}

void CloseToolDatabase(FormApp& app) {
  FlushFormFiles(app);
  CloseIndexFiles(app);
  CloseDataFile(app);
  // The lock goes last, after the files are flushed and closed.
  lock.EndCleanly();
}

}  // namespace regform
