// How regexport and regimport reach the register database of the current
// directory: under the database lock (shared for a tool that only reads,
// exclusive and marked for one that adds records), through the register
// database's handle, on an engine that runs on the Linux files and heap
// only (a file error prints the engine's error on standard error and ends
// the program with ExitFailed).
//
// A tool never leaves a half-made database behind: a tool that reads creates
// no file, and says plainly when the directory holds no database; one that
// adds records creates a new database only where none of its files is, and
// refuses an index missing beside records, naming it and how to rebuild it.
#pragma once

#include "programs/program_start.h"
#include "register/register_database.h"

namespace regform {

// Starts the engine for `program` (its name leads every message).
void StartToolEngine(const char* program);

// Takes the lock, then opens the database (OpenMode::ExistingOnly for a tool
// that reads, CreateIfAbsent for one that adds). `directory` is the
// directory as the command line named it (null: the current one), for the
// messages. 0 when open; otherwise the reason is on standard error and the
// exit code is returned, with nothing created and the lock given up.
int OpenToolDatabase(RegisterDatabase& database, const char* directory, OpenMode mode);

// Flushes and closes the three files, then gives the lock up: a clean end.
void CloseToolDatabase(RegisterDatabase& database);

}  // namespace regform
