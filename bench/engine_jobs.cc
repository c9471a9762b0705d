// Each job runs the register database's handle as a form operation does:
// - load: the load (indexes closed, data file reopened, the blocks of
//   REGISTER.Lod read one by one and added 64 at a time with InsertRecords,
//   indexes reopened) followed by the rebuild of REGISTER.I3 and REGISTER.I4,
//   each ending with a joint flush of the three files (the load's other 32
//   RebuildIndex calls, which only flush, are left out);
// - rebuild: RebuildIndex of TITLE (close, create anew, ReadRecord and
//   InsertKey for every slot with the new file under bulk writes, flush);
// - lookup: Get on TITLE, FindExactKey then ReadRecord;
// - scan: the first record in TITLE order, then Next until the end;
// - add: F6 with the cursor off TITLE: the command's ENTRY lookup,
//   InsertRecord, InsertKey on both indexes, and the joint flush of the three
//   files.
// Each command takes its turn at the database as the form takes it: the
// database lock, shared to read and exclusive to change; whether another
// program changed the database (the form's caches are then read again);
// for a change, the lock file's line marked before it and the change count
// raised after it; where each index stands remembered; the lock given back.
// A lookup and an Add are a turn each; the load with its rebuilds, the
// rebuild and the scan one turn each, as SQLite's side runs each of them as
// one transaction.
#include "bench/engine_jobs.h"

#include <cstring>
#include <vector>

#include "bench/bench_platform.h"
#include "bench/job_clock.h"
#include "bench/record_maker.h"
#include "bench/scan_check.h"
#include "bench/sync_floor.h"
#include "bench/title_lookups.h"
#include "engine/key_search.h"
#include "form/form_app.h"
#include "platform/linux/database_lock.h"
#include "register/register_database.h"

namespace regform::bench {
namespace {

// The database and its lock, at one place for the whole run.
RegisterDatabase db;
DatabaseLock lock;

// A command's turn at the database (see the top of the file); the run ends
// with a failure where the lock cannot be taken, as nothing else holds it.
enum class Turn { Read, Change };

class TurnTaken {
 public:
  TurnTaken(Turn turn, SideResult& result) : turn_(turn) {
    const LockMode mode = turn == Turn::Change ? LockMode::Exclusive : LockMode::Shared;
    if (lock.Take(mode, nullptr) != LockOutcome::Taken) Fail(result, "the lock was not taken");
    if (lock.changed()) db.Refresh();
    if (turn == Turn::Change && lock.BeginChanges() != 0) {
      Fail(result, "the lock file could not be written");
    }
  }
  ~TurnTaken() {
    if (turn_ == Turn::Change) lock.EndChanges(db.TakeChanged());
    db.RememberPositions();
    lock.Give();
  }
  TurnTaken(const TurnTaken&) = delete;
  TurnTaken& operator=(const TurnTaken&) = delete;

 private:
  Turn turn_;
};

struct Context {
  const RunConfig& config;
  SideResult& result;
  CountingFileSystem& files;
  RecordMaker maker;
  RegisterRecord record;
  RegisterRecord shown;
};

// The data file the benchmark loads has no deleted slots, so every slot gets
// its key.
void RebuildIndex(Context& context, IndexId id) {
  if (db.data().first_free != EndOfChain) Fail(context.result, "the data file has deleted slots");
  RecordNumber record_number = 0;
  db.RebuildIndex(id, context.record, record_number, nullptr);
  db.Flush();
}

void LoadTransferFile(Context& context) {
  RecordNumber last = 0;
  const TransferOutcome load = db.Load(context.record, last, nullptr);
  if (!load.ok) return Fail(context.result, "load: REGISTER.Lod could not be read");
  if (load.reopened.status != OpenStatus::Opened) Fail(context.result, "load: indexes not opened");
  if (load.records != context.config.records || last != load.records) {
    Fail(context.result, "load: %lld records loaded, the last as record %d, %lld expected",
         static_cast<long long>(load.records), last,
         static_cast<long long>(context.config.records));
  }
}

// Each job stays a function of its own (not inlined), so that a profile
// shows its cost apart from the others.
[[gnu::noinline]] double Load(Context& context) {
  Stopwatch watch;
  watch.Start();
  {
    TurnTaken turn(Turn::Change, context.result);
    LoadTransferFile(context);
    for (const IndexFile& file : IndexFiles) RebuildIndex(context, file.id);
  }
  watch.Stop();
  return watch.Seconds();
}

[[gnu::noinline]] double Rebuild(Context& context) {
  Stopwatch watch;
  watch.Start();
  {
    TurnTaken turn(Turn::Change, context.result);
    RebuildIndex(context, IndexId::Title);
  }
  watch.Stop();
  return watch.Seconds();
}

// Keys in ascending order, equal keys by ascending record number.
bool InOrder(const uint8_t* previous, RecordNumber previous_number, const uint8_t* key,
             RecordNumber number) {
  const int common = previous[0] < key[0] ? previous[0] : key[0];
  const int order = std::memcmp(previous + 1, key + 1, static_cast<size_t>(common));
  if (order != 0) return order < 0;
  if (previous[0] != key[0]) return previous[0] < key[0];
  return previous_number < number;
}

// Walks an index from its first key and checks that it holds every record
// once, in order. Not timed.
void VerifyIndex(Context& context, IndexId index, const char* label) {
  uint8_t key[MaxKeyLength + 1] = {};
  uint8_t previous[MaxKeyLength + 1] = {};
  RecordNumber number = 0, previous_number = 0;
  int64_t count = 0, sum = 0;
  for (LookupOutcome found = db.Look(index, KeyLookup::Nearest, number, key);
       found == LookupOutcome::Found; found = db.Look(index, KeyLookup::Next, number, key)) {
    if (count > 0 && !InOrder(previous, previous_number, key, number)) {
      return Fail(context.result, "%s index out of order at record %d", label, number);
    }
    std::memcpy(previous, key, sizeof key);
    previous_number = number;
    ++count;
    sum += number;
  }
  const int64_t n = context.config.records;
  if (count != n || sum != n * (n + 1) / 2) {
    Fail(context.result, "%s index holds %lld keys (record sum %lld), expected %lld", label,
         static_cast<long long>(count), static_cast<long long>(sum), static_cast<long long>(n));
  }
}

[[gnu::noinline]] double Lookup(Context& context) {
  LookupSerials serials(context.config);
  Digest digest;
  Stopwatch watch;
  int misses = 0;
  RegisterRecord wanted;
  for (int i = 0; i < context.config.lookups; ++i) {
    const int64_t serial = serials.Next();
    context.maker.Make(serial, wanted);
    uint8_t key[MaxKeyLength + 1] = {};
    std::memcpy(key, TitleField(wanted), 1 + TitleKeyLength);
    RecordNumber number = 0;
    watch.Start();
    bool found = false;
    {
      TurnTaken turn(Turn::Read, context.result);
      found = db.Look(IndexId::Title, KeyLookup::Exact, number, key) == LookupOutcome::Found;
      if (found) db.Read(number, context.record);
      if (found) context.shown = context.record;  // the record shown, kept as read
    }
    watch.Stop();
    if (!found || !FoundByTitle(context.record, number, wanted, serial)) ++misses;
    digest.Add(number);
  }
  if (misses > 0)
    Fail(context.result, "lookup: %d of %d titles not found", misses, context.config.lookups);
  context.result.lookup_digest = digest.Value();
  return watch.Seconds();
}

[[gnu::noinline]] double Scan(Context& context) {
  uint8_t key[MaxKeyLength + 1] = {};
  RecordNumber number = 0;
  ScanCheck check;
  Stopwatch watch;
  watch.Start();
  TurnTaken turn(Turn::Read, context.result);
  for (LookupOutcome found = db.Look(IndexId::Title, KeyLookup::Nearest, number, key);
       found == LookupOutcome::Found;
       found = db.Look(IndexId::Title, KeyLookup::Next, number, key)) {
    db.Read(number, context.record);
    if (key[0] != TitleKeyLength) check.Mismatch();
    check.Add(key + 1, number, context.record);
  }
  watch.Stop();
  check.Finish(context.result, context.config.records);
  return watch.Seconds();
}

// F6: the command first looks the ENTRY field up (its result unused), the
// key buffer taking the field by its length byte.
void AddOne(Context& context, RegisterRecord& record, RecordNumber& number) {
  TurnTaken turn(Turn::Change, context.result);
  uint8_t key[KeyBufferCapacity + 1] = {};
  const uint8_t* entry = EntryField(record);
  key[0] = entry[0] < KeyBufferCapacity ? entry[0] : KeyBufferCapacity;
  std::memcpy(key + 1, entry + 1, key[0]);
  db.Look(IndexId::Entry, KeyLookup::Exact, number, key);
  db.Add(record, number);
  db.Flush();
}

// Between the Adds, untimed, the floor: one write and fsync of a slot.
[[gnu::noinline]] double Add(Context& context) {
  static OperationTimes times;
  static SyncFloor floor;
  times.Clear();
  if (!floor.Open()) Fail(context.result, "add: the floor's file could not be created");
  Stopwatch watch;
  const int64_t n = context.config.records;
  for (int j = 1; j <= context.config.adds; ++j) {
    context.maker.Make(n + j, context.record);
    RecordNumber number = 0;
    watch.Start();
    AddOne(context, context.record, number);
    watch.Stop();
    times.Add(watch.LastSeconds());
    if (number != n + j)
      Fail(context.result, "add: record %lld stored as %d", static_cast<long long>(n + j), number);
    if (!floor.Measure()) Fail(context.result, "add: the floor's write or fsync failed");
  }
  context.result.jobs[AddJob].median_op_seconds = times.Median();
  context.result.sync_floor_seconds = floor.MedianSeconds();
  return watch.Seconds();
}

// Every added record is found by its title afterwards. Not timed.
void VerifyAdds(Context& context) {
  const int64_t n = context.config.records;
  RegisterRecord wanted;
  for (int j = 1; j <= context.config.adds; ++j) {
    context.maker.Make(n + j, wanted);
    uint8_t key[MaxKeyLength + 1] = {};
    std::memcpy(key, TitleField(wanted), 1 + TitleKeyLength);
    RecordNumber number = 0;
    const bool found =
        db.Look(IndexId::Title, KeyLookup::Exact, number, key) == LookupOutcome::Found;
    if (found) db.Read(number, context.record);
    if (!found || !FoundByTitle(context.record, number, wanted, n + j)) {
      return Fail(context.result, "add: record %lld not found by its title",
                  static_cast<long long>(n + j));
    }
  }
  if (RecordFileSize(db.data()) != n + context.config.adds + 1) {
    Fail(context.result, "add: the data file has %d slots", RecordFileSize(db.data()));
  }
}

// Measures a job and counts its calls of the file service.
template <typename Job>
void CountedJob(Context& context, JobId id, Job&& job) {
  const FileCalls before = context.files.calls;
  MeasureJob(context.result, id, job);
  const FileCalls& after = context.files.calls;
  context.result.file_calls[id] =
      FileCalls{after.seeks - before.seeks, after.reads - before.reads,
                after.writes - before.writes, after.syncs - before.syncs};
}

void RunJobs(Context& context) {
  CountedJob(context, LoadJob, [&] { return Load(context); });
  VerifyIndex(context, IndexId::Entry, "ENTRY");
  VerifyIndex(context, IndexId::Title, "TITLE");
  CountedJob(context, RebuildJob, [&] { return Rebuild(context); });
  VerifyIndex(context, IndexId::Title, "rebuilt TITLE");
  CountedJob(context, LookupJob, [&] { return Lookup(context); });
  CountedJob(context, ScanJob, [&] { return Scan(context); });
  CountedJob(context, AddJob, [&] { return Add(context); });
  VerifyAdds(context);
}

}  // namespace

SideResult RunEngineJobs(const RunConfig& config) {
  static BenchPlatform platform;
  SideResult result;
  StartEngine(platform.files, platform.heap, platform.fatal_error);
  result.heap_blocks = platform.heap.blocks;
  result.heap_bytes = platform.heap.bytes;
  if (db.Open(OpenMode::OpenOrCreate).status != OpenStatus::Opened) {
    Fail(result, "the database could not be opened");
  }
  if (lock.Open(".", DataFileName, "regform_bench", true) != LockOutcome::Taken) {
    Fail(result, "the database lock could not be opened");
  }
  result.start_memory = CurrentMemory();
  result.peak_memory = result.start_memory;
  const AllocationCount before = Allocations();

  Context context{config, result, platform.files, RecordMaker(config.seed), {}, {}};
  RunJobs(context);
  db.Close();

  const AllocationCount after = Allocations();
  lock.EndCleanly();
  result.new_calls = after.calls - before.calls;
  result.new_live_growth = after.live_bytes - before.live_bytes;
  result.heap_blocks_after_start = platform.heap.blocks - result.heap_blocks;
  return result;
}

}  // namespace regform::bench
