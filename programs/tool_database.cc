// The tools' way to the database (tool_database.h).
#include "programs/tool_database.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/linux/command_line.h"

namespace regform {
namespace {

const char* tool_program = "";
DatabaseLock lock;

// The key field of the index file named `index_file`, as the form's rebuild
// asks for it.
const char* KeyFieldName(const char* index_file) {
  for (const IndexFile& file : IndexFiles) {
    if (std::strcmp(index_file, file.file_name) == 0) return file.key_name;
  }
  return "";
}

// Says why the database did not open; the lock has still to be given up.
void SayNotOpened(const OpenOutcome& outcome, const char* directory, bool writer) {
  if (outcome.status == OpenStatus::IndexMissing) {
    std::fprintf(stderr,
                 "%s: %s is missing in '%s' while %s holds records; rebuild it with regcheck "
                 "--repair (or F10 F1 on %s in regform), then try again. Nothing was changed.\n",
                 tool_program, outcome.file, ShownDirectory(directory).c_str(), DataFileName,
                 KeyFieldName(outcome.file));
    return;
  }
  std::fprintf(stderr, "%s: cannot open%s the register database in '%s' (%s: %s)\n", tool_program,
               writer ? " or create" : "", ShownDirectory(directory).c_str(), outcome.file,
               FileErrorText(outcome.error));
}

// The lock, exclusive for a tool that adds records, shared for one that
// reads, taken for the tool's whole run (waiting while another program has
// the database); 0, or the exit code with the message printed. A program
// that is gone and was cut short in a change refuses both: a reader would
// read a database that may be half changed as if it were whole.
int LockToolDatabase(const char* directory, bool writer) {
  if (const int refused = TakeDatabaseForRun(lock, tool_program, writer)) return refused;
  // What is left beside no database leaves nothing to check: a new one is
  // made.
  if (lock.cut_short().found && DatabaseFilesPresent(*Engine().files)) {
    std::fprintf(stderr,
                 "%s: the last program that changed the database in '%s', %s, did not end "
                 "cleanly; start regform or run regcheck --repair first. Nothing was %s.\n",
                 tool_program, ShownDirectory(directory).c_str(), lock.cut_short().who.c_str(),
                 writer ? "changed" : "read");
    lock.EndCleanly();
    return ExitFailed;
  }
  if (!writer) return 0;
  if (lock.cut_short().found) lock.ClearCutShort();  // beside no database: a new one
  if (const int error = lock.BeginChanges()) {
    std::fprintf(stderr, "%s\n", DatabaseLock::MarkFailureText(tool_program, error).c_str());
    lock.EndCleanly();
    return ExitFailed;
  }
  return 0;
}

void SayNoDatabase(const char* directory) {
  std::fprintf(stderr, "%s: no register database in '%s'\n", tool_program,
               ShownDirectory(directory).c_str());
}

}  // namespace

void StartToolEngine(const char* program, FatalErrorHandler* fatal_error) {
  static ScreenlessPlatform screenless;
  static char lead[64];
  std::snprintf(lead, sizeof lead, "%s: stopped by a file error: ", program);
  static ExitOnFatalError exit_on_error(lead, ExitFailed);
  tool_program = program;
  StartEngine(screenless.files, screenless.heap,
              fatal_error != nullptr ? *fatal_error : exit_on_error);
}

int OpenToolDatabase(RegisterDatabase& database, const char* directory, OpenMode mode,
                     bool* creating) {
  const bool writer = mode != OpenMode::ExistingOnly && mode != OpenMode::ReadOnly;
  if (!writer && !DatabaseFilesPresent(*Engine().files)) {
    SayNoDatabase(directory);
    return ExitFailed;
  }
  if (const int refused = LockToolDatabase(directory, writer)) return refused;
  if (creating != nullptr) *creating = writer && !DatabaseFilesPresent(*Engine().files);
  const OpenOutcome outcome = database.Open(mode);
  if (outcome.status == OpenStatus::Opened) {
    // A database just made: the lock covers its data file from now on.
    const LockOutcome covered = lock.CoverDataFile();
    if (covered == LockOutcome::Taken) return 0;
    database.Close();
    std::fprintf(stderr, "%s\n", lock.RefusalText(tool_program).c_str());
    lock.EndCleanly();
    return covered == LockOutcome::InUse ? ExitDatabaseInUse : ExitFailed;
  }
  if (outcome.status == OpenStatus::NoDatabase) {
    SayNoDatabase(directory);
  } else {
    SayNotOpened(outcome, directory, writer);
  }
  lock.EndCleanly();
  return ExitFailed;
}

void CloseToolDatabase(RegisterDatabase& database) {
  if (database.IsOpen()) {
    if (database.unflushed()) database.Flush();
    const bool changed = database.TakeChanged();
    database.Close();
    lock.EndChanges(changed);  // nothing for a reader, which has no line
  }
  lock.EndCleanly();
}

}  // namespace regform
