// The benchmark's jobs done by SQLite on the same data: one table of the
// records (the 1396-byte image as a BLOB, with ENTRY and TITLE columns) and an
// index on each key column. Runs in the current directory, which holds
// REGISTER.Lod with config.records records and none of SqliteFiles.
#pragma once

#include "bench/bench_results.h"

namespace regform::bench {

// The database, first, and the files SQLite keeps beside it.
constexpr const char* SqliteFiles[] = {"bench.sqlite", "bench.sqlite-journal", "bench.sqlite-wal",
                                       "bench.sqlite-shm"};

SideResult RunSqliteJobs(const RunConfig& config);

}  // namespace regform::bench
