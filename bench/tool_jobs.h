// The benchmark's jobs of the companion programs, measured where users
// measure them: each job is the program itself, run as a process of its own
// on the same records, against the sqlite3 command-line tool doing the same
// work on a table of the same columns with indexes on entry and title:
// - import: regimport of records.csv into an empty directory, against
//   .import of the same file into the empty table (one transaction);
// - export: regexport to a file, against a CSV query ordered by entry (and
//   by rowid among equal entries, as the ENTRY index orders record numbers);
// - check: regcheck, against PRAGMA integrity_check;
// - repair: regcheck --repair with REGISTER.I4 deleted, against REINDEX of
//   both indexes;
// - start: regform started on a terminal of its own after an unclean end (a
//   gone writer's mark left in the lock file), timed until its form shows:
//   the check it runs first, with its progress, and the form drawn. SQLite
//   has no such job.
// Every job's exit code and output are checked, and both exports must hold
// the header row and N rows.
#pragma once

#include "bench/bench_results.h"

namespace regform::bench {

// Finds the programs the jobs run: those beside the benchmark in its build
// (DIR/programs for DIR/bench/regform_bench: regimport, regexport, regcheck
// and regform) and sqlite3 on the PATH; false,
// with the reason on standard error, when one is not there.
bool FindToolPrograms();

// The file the import jobs read: the header row and records 1..n as
// regexport writes them.
constexpr const char* ToolCsvFileName = "records.csv";
bool WriteToolCsvFile(const RunConfig& config, double& seconds);

// RunRegformTools runs the five jobs, RunSqliteTools the four before the
// start, in the current directory, which holds ToolCsvFileName (a child
// process of the benchmark runs them, RunInChild, so that what they
// allocate stays out of the benchmark's own memory).
SideResult RunRegformTools(const RunConfig& config);
SideResult RunSqliteTools(const RunConfig& config);

// The files and the directory the jobs leave.
void RemoveToolFiles();

}  // namespace regform::bench
