// The statements mirror the engine jobs:
// - load: the rows inserted with their record numbers as rowids in one
//   transaction, then both indexes created, and the transaction committed;
// - rebuild: the TITLE index dropped and created again, in one transaction;
// - lookup: SELECT of the first row (lowest rowid) with the title, as
//   FindExactKey finds the lowest record number among equal keys;
// - scan: every row in TITLE order (ties by rowid, as the engine orders them);
// - add: single-row INSERT transactions with synchronous=FULL, first in the
//   rollback journal mode, then in WAL mode.
// The ENTRY column holds the two ENTRY characters and TITLE the 32 that the
// engine's TITLE key holds, as BLOBs compared bytewise like the engine's keys.
#include "bench/sqlite_jobs.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>

#include "bench/job_clock.h"
#include "bench/record_maker.h"
#include "bench/scan_check.h"
#include "bench/title_lookups.h"
#include "register/database_files.h"

namespace regform::bench {
namespace {

constexpr const char* DatabaseName = SqliteFiles[0];

struct Context {
  const RunConfig& config;
  SideResult& result;
  sqlite3* db = nullptr;
  RecordMaker maker;
  RegisterRecord record;
};

bool Check(Context& context, int code, const char* what) {
  if (code == SQLITE_OK || code == SQLITE_DONE || code == SQLITE_ROW) return true;
  Fail(context.result, "SQLite %s: %s", what, sqlite3_errmsg(context.db));
  return false;
}

bool Exec(Context& context, const char* sql) {
  return Check(context, sqlite3_exec(context.db, sql, nullptr, nullptr, nullptr), sql);
}

// A prepared statement, finalised at the end of its scope.
class Statement {
 public:
  Statement(Context& context, const char* sql) : context_(context) {
    Check(context, sqlite3_prepare_v2(context.db, sql, -1, &statement_, nullptr), sql);
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* Get() { return statement_; }
  bool Ready() const { return statement_ != nullptr; }
  // Steps once; true when a row came back.
  bool Step() {
    const int code = sqlite3_step(statement_);
    Check(context_, code, sqlite3_sql(statement_));
    return code == SQLITE_ROW;
  }
  void Reset() { sqlite3_reset(statement_); }

 private:
  Context& context_;
  sqlite3_stmt* statement_ = nullptr;
};

void BindRecord(Statement& insert, int first, const RegisterRecord& record) {
  sqlite3_bind_blob(insert.Get(), first, EntryChars(record), EntryKeyLength, SQLITE_STATIC);
  sqlite3_bind_blob(insert.Get(), first + 1, TitleChars(record), TitleKeyLength, SQLITE_STATIC);
  sqlite3_bind_blob(insert.Get(), first + 2, record.bytes, FormRecordLength, SQLITE_STATIC);
}

void InsertTransferFile(Context& context) {
  const int lod = open(TransferFileName, O_RDONLY);
  if (lod < 0) return Fail(context.result, "REGISTER.Lod could not be opened");
  Statement insert(context, "INSERT INTO reg(rowid, entry, title, record) VALUES (?1, ?2, ?3, ?4)");
  int64_t loaded = 0;
  while (insert.Ready() && read(lod, context.record.bytes, FormRecordLength) == FormRecordLength) {
    sqlite3_bind_int64(insert.Get(), 1, ++loaded);
    BindRecord(insert, 2, context.record);
    insert.Step();
    insert.Reset();
  }
  close(lod);
  if (loaded != context.config.records) {
    Fail(context.result, "load: %lld rows inserted", static_cast<long long>(loaded));
  }
}

// Each job stays a function of its own (not inlined), so that a profile
// shows its cost apart from the others.
[[gnu::noinline]] double Load(Context& context) {
  Stopwatch watch;
  watch.Start();
  Exec(context, "BEGIN");
  Exec(context, "CREATE TABLE reg(entry BLOB, title BLOB, record BLOB)");
  InsertTransferFile(context);
  Exec(context, "CREATE INDEX reg_entry ON reg(entry)");
  Exec(context, "CREATE INDEX reg_title ON reg(title)");
  Exec(context, "COMMIT");
  watch.Stop();
  return watch.Seconds();
}

[[gnu::noinline]] double Rebuild(Context& context) {
  Stopwatch watch;
  watch.Start();
  Exec(context, "BEGIN");
  Exec(context, "DROP INDEX reg_title");
  Exec(context, "CREATE INDEX reg_title ON reg(title)");
  Exec(context, "COMMIT");
  watch.Stop();
  return watch.Seconds();
}

// Copies the row's record column into the context's record buffer, as
// ReadRecord fills the caller's buffer.
bool TakeRecord(Context& context, sqlite3_stmt* row, int column) {
  if (sqlite3_column_bytes(row, column) != FormRecordLength) return false;
  std::memcpy(context.record.bytes, sqlite3_column_blob(row, column), FormRecordLength);
  return true;
}

[[gnu::noinline]] double Lookup(Context& context) {
  Statement select(context,
                   "SELECT rowid, record FROM reg WHERE title = ?1 ORDER BY rowid LIMIT 1");
  if (!select.Ready()) return -1;
  LookupSerials serials(context.config);
  Digest digest;
  Stopwatch watch;
  int misses = 0;
  RegisterRecord wanted;
  for (int i = 0; i < context.config.lookups; ++i) {
    const int64_t serial = serials.Next();
    context.maker.Make(serial, wanted);
    int64_t number = 0;
    watch.Start();
    sqlite3_bind_blob(select.Get(), 1, TitleChars(wanted), TitleKeyLength, SQLITE_STATIC);
    const bool found = select.Step();
    bool taken = false;
    if (found) {
      number = sqlite3_column_int64(select.Get(), 0);
      taken = TakeRecord(context, select.Get(), 1);
    }
    select.Reset();
    watch.Stop();
    if (!taken || !FoundByTitle(context.record, number, wanted, serial)) ++misses;
    digest.Add(number);
  }
  if (misses > 0) Fail(context.result, "lookup: %d titles not found", misses);
  context.result.lookup_digest = digest.Value();
  return watch.Seconds();
}

[[gnu::noinline]] double Scan(Context& context) {
  Statement select(context, "SELECT rowid, title, record FROM reg ORDER BY title, rowid");
  if (!select.Ready()) return -1;
  ScanCheck check;
  Stopwatch watch;
  watch.Start();
  while (select.Step()) {
    const int64_t number = sqlite3_column_int64(select.Get(), 0);
    const void* title = sqlite3_column_blob(select.Get(), 1);
    if (sqlite3_column_bytes(select.Get(), 1) != TitleKeyLength ||
        !TakeRecord(context, select.Get(), 2)) {
      check.Mismatch();
      continue;
    }
    check.Add(static_cast<const uint8_t*>(title), number, context.record);
  }
  watch.Stop();
  check.Finish(context.result, context.config.records);
  return watch.Seconds();
}

// Single-row transactions of the records after the loaded ones; the rowids
// continue from the highest one present.
[[gnu::noinline]] double Add(Context& context, JobId job, int64_t first_rowid) {
  Statement insert(context, "INSERT INTO reg(entry, title, record) VALUES (?1, ?2, ?3)");
  if (!insert.Ready()) return -1;
  static OperationTimes times;
  times.Clear();
  Stopwatch watch;
  const int64_t n = context.config.records;
  for (int j = 1; j <= context.config.adds; ++j) {
    context.maker.Make(n + j, context.record);
    watch.Start();
    BindRecord(insert, 1, context.record);
    insert.Step();
    insert.Reset();
    watch.Stop();
    times.Add(watch.LastSeconds());
    if (sqlite3_last_insert_rowid(context.db) != first_rowid + j - 1) {
      Fail(context.result, "add: row %d got rowid %lld", j,
           static_cast<long long>(sqlite3_last_insert_rowid(context.db)));
    }
  }
  context.result.jobs[job].median_op_seconds = times.Median();
  return watch.Seconds();
}

// The scan must come from the TITLE index, as ours does, not from a sort.
void CheckScanPlan(Context& context) {
  Statement plan(context,
                 "EXPLAIN QUERY PLAN SELECT rowid, title, record FROM reg ORDER BY title, rowid");
  while (plan.Ready() && plan.Step()) {
    const char* detail = reinterpret_cast<const char*>(sqlite3_column_text(plan.Get(), 3));
    if (detail != nullptr && std::strstr(detail, "TEMP B-TREE") != nullptr) {
      Fail(context.result, "SQLite sorts the scan instead of using the index: %s", detail);
    }
  }
}

void RunJobs(Context& context) {
  SideResult& result = context.result;
  Exec(context, "PRAGMA journal_mode=DELETE");
  Exec(context, "PRAGMA synchronous=FULL");
  const int64_t n = context.config.records;
  MeasureJob(result, LoadJob, [&] { return Load(context); });
  MeasureJob(result, RebuildJob, [&] { return Rebuild(context); });
  MeasureJob(result, LookupJob, [&] { return Lookup(context); });
  CheckScanPlan(context);
  MeasureJob(result, ScanJob, [&] { return Scan(context); });
  MeasureJob(result, AddJob, [&] { return Add(context, AddJob, n + 1); });
  Exec(context, "PRAGMA journal_mode=WAL");
  Exec(context, "PRAGMA synchronous=FULL");
  MeasureJob(result, AddWalJob,
             [&] { return Add(context, AddWalJob, n + 1 + context.config.adds); });
}

}  // namespace

SideResult RunSqliteJobs(const RunConfig& config) {
  SideResult result;
  Context context{config, result, nullptr, RecordMaker(config.seed), {}};
  if (sqlite3_open(DatabaseName, &context.db) != SQLITE_OK) {
    Fail(result, "SQLite could not open %s", DatabaseName);
  } else {
    result.start_memory = CurrentMemory();
    result.peak_memory = result.start_memory;
    RunJobs(context);
  }
  sqlite3_close(context.db);
  return result;
}

}  // namespace regform::bench
