// What one side (our engine or SQLite) measured and checked for one data set
// size, passed from the child process that ran the jobs to the parent.
#pragma once

#include <cstdint>

#include "bench/process_memory.h"

namespace regform::bench {

// The engine's jobs, then the companion programs' (tool_jobs.h).
enum JobId {
  LoadJob,
  RebuildJob,
  LookupJob,
  ScanJob,
  AddJob,
  AddWalJob,
  ImportJob,
  ExportJob,
  CheckJob,
  RepairJob,
  StartJob,  // regform's start after an unclean end, to its form
  JobCount
};

// The jobs regform runs: every one but SQLite's add in WAL mode.
inline constexpr JobId OurJobs[] = {LoadJob,   RebuildJob, LookupJob, ScanJob,   AddJob,
                                    ImportJob, ExportJob,  CheckJob,  RepairJob, StartJob};

const char* JobName(JobId job);

struct RunConfig {
  int64_t records = 0;  // N, the records of REGISTER.Lod
  int lookups = 0;
  int adds = 0;
  uint64_t seed = 0;
};

struct JobMeasure {
  double seconds = -1;            // -1: not run
  double user_seconds = 0;        // processor time of the whole job, in the program
  double system_seconds = 0;      // and in the kernel on its behalf
  MemoryUse peak;                 // sampled peaks of private memory and mapped file pages
  double median_op_seconds = -1;  // add jobs: the median time of one Add
};

// Calls of our engine's file service during a job.
struct FileCalls {
  int64_t seeks = 0;
  int64_t reads = 0;
  int64_t writes = 0;
  int64_t syncs = 0;
};

struct SideResult {
  JobMeasure jobs[JobCount];
  FileCalls file_calls[JobCount];  // our engine only
  double sync_floor_seconds = -1;  // our add job: median of one slot's write and fsync
  MemoryUse start_memory;          // before the first job
  MemoryUse peak_memory;           // the largest of the jobs' peaks

  // Cross-checks between the two sides: the keys and record numbers met by
  // the scan in TITLE order, and the record numbers the lookups found.
  uint64_t scan_digest = 0;
  uint64_t lookup_digest = 0;

  // Our engine only: the heap blocks of start-up, blocks asked for after
  // start-up, and operator new during the jobs.
  int64_t heap_blocks = 0;
  int64_t heap_bytes = 0;
  int64_t heap_blocks_after_start = 0;
  int64_t new_calls = 0;
  int64_t new_live_growth = 0;

  bool ok = true;
  char failure[480] = {};
};

// One side's result from several runs of the same jobs on the same data: each
// time (of a job, of one Add, of the floor) the median of the runs, each
// memory peak the largest, and everything else (file calls, digests, heap
// counts) from the first run that failed a check, or else the first run.
SideResult MedianOfRuns(const SideResult* runs, int count);

// Takes the jobs from ImportJob on (the companion programs') from `tools`,
// with its failure when `side` has none of its own.
void TakeToolJobs(SideResult& side, const SideResult& tools);

// Marks the result failed; the first failure's message is kept.
void Fail(SideResult& result, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Order-sensitive digest of a sequence of byte strings and numbers.
class Digest {
 public:
  void Add(const uint8_t* bytes, int size);
  void Add(int64_t number);
  uint64_t Value() const { return value_; }

 private:
  uint64_t value_ = 1469598103934665603ull;
};

}  // namespace regform::bench
