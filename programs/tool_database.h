// How regexport and regimport reach the register database of the current
// directory: under the database lock for their whole run (shared for a tool
// that only reads, exclusive for one that adds records; a tool waits while
// another program has the database, and says so), through the register
// database's handle, on an engine that runs on the Linux files and heap
// only (a file error prints the engine's error on standard error and ends
// the program with ExitFailed).
//
// A tool never leaves a half-made database behind: a tool that reads creates
// no file, and says plainly when the directory holds no database; one that
// adds records creates a new database only where none of its files is, and
// refuses an index missing beside records, naming it and how to rebuild it.
// Neither works on a database whose last writer did not end cleanly (the
// mark in the lock file): it says to start regform or run regcheck --repair
// first.
#pragma once

#include "programs/program_start.h"
#include "register/register_database.h"

namespace regform {

// Starts the engine for `program` (its name leads every message), its fatal
// errors going to `fatal_error`; null: the error is printed and the program
// ends with ExitFailed.
void StartToolEngine(const char* program, FatalErrorHandler* fatal_error = nullptr);

// Takes the lock, then opens the database (OpenMode::ReadOnly or
// ExistingOnly for a tool that reads, CreateIfAbsent for one that adds). `directory` is the
// directory as the command line named it (null: the current one), for the
// messages. `creating`, when given, is set once the lock is held and before
// any database file is opened: whether none of them is there, so that the
// open makes the database new. 0 when open; otherwise the reason is on
// standard error and the exit code is returned, with nothing created and the
// lock given up.
int OpenToolDatabase(RegisterDatabase& database, const char* directory, OpenMode mode,
                     bool* creating = nullptr);

// Flushes what is not yet committed and closes the three files (when they
// are open), tells the other programs what changed, then gives the lock up:
// a clean end.
void CloseToolDatabase(RegisterDatabase& database);

}  // namespace regform
