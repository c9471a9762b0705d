// How regexport and regimport reach the register database: the engine runs
// on files and a heap only (a file error prints the engine's error on
// standard error and ends the program with exit code 1), and this module is
// the one place where the tools open and close the database files in the
// current directory, under the database lock: shared for a tool that only
// reads, exclusive for one that adds records.
#pragma once

#include "form/form_app.h"

namespace regform {

constexpr int ExitFailed = 1;

// Starts the engine on the screenless platform of `program`; the form
// application `app` is set to run on it.
void StartToolEngine(const char* program, FormApp& app);

// Takes the database lock, then opens REGISTER.DAT, REGISTER.I3 and
// REGISTER.I4; when `create_missing` (a tool that adds records), a file that
// does not exist is created empty as regform's start-up does. Another
// program holding the lock ends the program with ExitDatabaseInUse. False,
// with a message on standard error naming `directory` (null: the current
// one), when a file cannot be opened (or created), and, for a tool that
// adds records, when the last program that changed the database did not
// end cleanly (its files are to be checked first).
bool OpenToolDatabase(FormApp& app, const char* directory, bool create_missing);

// Flushes and closes the three files, then gives the lock up: a clean end.
void CloseToolDatabase(FormApp& app);

}  // namespace regform
