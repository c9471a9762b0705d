// Each job mirrors a form operation step by step:
// - load: LoadData (indexes closed, data file reopened, the blocks of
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
#include "bench/engine_jobs.h"

#include <cstring>
#include <vector>

#include "bench/bench_platform.h"
#include "bench/job_clock.h"
#include "bench/record_maker.h"
#include "bench/scan_check.h"
#include "bench/sync_floor.h"
#include "bench/title_lookups.h"
#include "engine/joint_flush.h"
#include "engine/key_search.h"
#include "engine/key_update.h"
#include "engine/page_cache.h"
#include "form/database_files.h"
#include "form/index_rebuild.h"

namespace regform::bench {
namespace {

constexpr int LoadBatch = 64;  // records stored with one write, as the load utility does

// The three open files. The page cache knows an index by its address, so
// they live at one place for the whole run.
struct Database {
  RecordFile data;
  KeyIndex entry;
  KeyIndex title;
};
Database db;

struct Context {
  const RunConfig& config;
  SideResult& result;
  CountingFileSystem& files;
  RecordMaker maker;
  RegisterRecord record;
};

void OpenData(RecordFile& file, const char* text) {
  const ShortString<MaxFileNameLength> name = FileName(text);
  OpenRecordFile(file, name.Raw(), FormRecordLength);
}

void OpenOrCreateIndex(KeyIndex& index, const char* text, uint8_t key_length) {
  const ShortString<MaxFileNameLength> name = FileName(text);
  OpenKeyIndex(index, name.Raw(), key_length, true);
  if (!LastOpOk()) CreateKeyIndex(index, name.Raw(), key_length, true);
}

KeyIndex& IndexOf(const IndexFile& file) {
  return file.field_number == field::Entry ? db.entry : db.title;
}

void OpenIndexes() {
  for (const IndexFile& file : IndexFiles)
    OpenOrCreateIndex(IndexOf(file), file.file_name, file.key_length);
}

void FlushAll() {
  KeyIndex* const indexes[] = {&db.entry, &db.title};
  FlushJointly(db.data, indexes);
}

void StartUp() {
  OpenData(db.data, DataFileName);
  if (!LastOpOk()) {
    const ShortString<MaxFileNameLength> name = FileName(DataFileName);
    CreateRecordFile(db.data, name.Raw(), FormRecordLength);
  }
  OpenIndexes();
}

// The data file the benchmark loads has no deleted slots, so every slot gets
// its key.
void RebuildIndex(Context& context, const IndexFile& file) {
  if (db.data.first_free != EndOfChain) Fail(context.result, "the data file has deleted slots");
  static const std::vector<bool> none_deleted;
  RecordNumber record_number = 0;
  RebuildIndexFile({db.data, IndexOf(file), file, none_deleted, context.record, record_number});
  FlushAll();
}

void ReopenData(Context& context) {
  FlushRecordFile(db.data);
  RecordFile reopened;
  OpenData(reopened, DataFileReopenName);
  if (!LastOpOk()) return Fail(context.result, "the data file could not be reopened");
  CloseRecordFile(db.data);
  db.data = reopened;
}

void AddTransferFile(Context& context) {
  FileSystem& files = *Engine().files;
  FileHandle lod = NoFile;
  if (files.OpenReadOnly(TransferFileName, &lod) != 0) {
    return Fail(context.result, "REGISTER.Lod could not be opened");
  }
  static RegisterRecord batch[LoadBatch];
  int error = 0;
  int64_t loaded = 0;
  for (bool more = true; more;) {
    int count = 0;
    while (count < LoadBatch &&
           files.Read(lod, batch[count].bytes, FormRecordLength, &error) == FormRecordLength) {
      ++count;
    }
    more = count == LoadBatch;
    if (count == 0) break;
    RecordNumber last = 0;
    InsertRecords(db.data, batch, count, last);
    loaded += count;
    if (last != loaded)
      Fail(context.result, "load: block %lld became record %d", static_cast<long long>(loaded),
           last);
  }
  files.Close(lod);
  if (loaded != context.config.records) {
    Fail(context.result, "load: %lld records loaded, %lld expected", static_cast<long long>(loaded),
         static_cast<long long>(context.config.records));
  }
}

// Each job stays a function of its own (not inlined), so that a profile
// shows its cost apart from the others.
[[gnu::noinline]] double Load(Context& context) {
  Stopwatch watch;
  watch.Start();
  CloseKeyIndex(db.entry);
  CloseKeyIndex(db.title);
  ReopenData(context);
  AddTransferFile(context);
  OpenIndexes();
  for (const IndexFile& file : IndexFiles) RebuildIndex(context, file);
  watch.Stop();
  return watch.Seconds();
}

[[gnu::noinline]] double Rebuild(Context& context) {
  Stopwatch watch;
  watch.Start();
  RebuildIndex(context, TitleIndexFile);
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
void VerifyIndex(Context& context, KeyIndex& index, const char* label) {
  uint8_t key[MaxKeyLength + 1] = {};
  uint8_t previous[MaxKeyLength + 1] = {};
  RecordNumber number = 0, previous_number = 0;
  int64_t count = 0, sum = 0;
  for (FindNearestKey(index, number, key); LastOpOk(); StepNextKey(index, number, key)) {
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
    FindExactKey(db.title, number, key);
    const bool found = LastOpOk();
    if (found) ReadRecord(db.data, number, &context.record);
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
  for (FindNearestKey(db.title, number, key); LastOpOk(); StepNextKey(db.title, number, key)) {
    ReadRecord(db.data, number, &context.record);
    if (key[0] != TitleKeyLength) check.Mismatch();
    check.Add(key + 1, number, context.record);
  }
  watch.Stop();
  check.Finish(context.result, context.config.records);
  return watch.Seconds();
}

// F6: the command first looks the ENTRY field up (its result unused), the
// key buffer taking the field by its length byte.
void AddOne(RegisterRecord& record, RecordNumber& number) {
  uint8_t key[KeyBufferCapacity + 1] = {};
  const uint8_t* entry = EntryField(record);
  key[0] = entry[0] < KeyBufferCapacity ? entry[0] : KeyBufferCapacity;
  std::memcpy(key + 1, entry + 1, key[0]);
  FindExactKey(db.entry, number, key);
  InsertRecord(db.data, number, &record);
  InsertKey(db.entry, number, EntryField(record));
  InsertKey(db.title, number, TitleField(record));
  FlushAll();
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
    AddOne(context.record, number);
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
    FindExactKey(db.title, number, key);
    if (LastOpOk()) ReadRecord(db.data, number, &context.record);
    if (!LastOpOk() || !FoundByTitle(context.record, number, wanted, n + j)) {
      return Fail(context.result, "add: record %lld not found by its title",
                  static_cast<long long>(n + j));
    }
  }
  if (RecordFileSize(db.data) != n + context.config.adds + 1) {
    Fail(context.result, "add: the data file has %d slots", RecordFileSize(db.data));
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
  VerifyIndex(context, db.entry, "ENTRY");
  VerifyIndex(context, db.title, "TITLE");
  CountedJob(context, RebuildJob, [&] { return Rebuild(context); });
  VerifyIndex(context, db.title, "rebuilt TITLE");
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
  StartUp();
  result.start_memory = CurrentMemory();
  result.peak_memory = result.start_memory;
  const AllocationCount before = Allocations();

  Context context{config, result, platform.files, RecordMaker(config.seed), {}};
  RunJobs(context);
  CloseKeyIndex(db.entry);
  CloseKeyIndex(db.title);
  CloseRecordFile(db.data);

  const AllocationCount after = Allocations();
  result.new_calls = after.calls - before.calls;
  result.new_live_growth = after.live_bytes - before.live_bytes;
  result.heap_blocks_after_start = platform.heap.blocks - result.heap_blocks;
  return result;
}

}  // namespace regform::bench
