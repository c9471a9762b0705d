/*
 * Job names, plus the combining of several runs of one side into one result, moving the companion
 * programs' jobs into a side's result, keeping the first failure, and the FNV-1a digest.
 * MedianOfRuns copies one chosen run, then overwrites each time with a median over the runs and
 * each peak with the largest.
 */
#include "bench/bench_results.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace regform::bench {

const char* JobName(JobId job) {
  switch (job) {
    case LoadJob:
      return "load";
    case RebuildJob:
      return "rebuild";
    case LookupJob:
      return "lookup";
    case ScanJob:
      return "scan";
    case AddJob:
      return "add";
    case AddWalJob:
      return "add (SQLite WAL)";
    case ImportJob:
      return "import";
    case ExportJob:
      return "export";
    case CheckJob:
      return "check";
    case RepairJob:
      return "repair";
    case StartJob:
      return "start";
    case JobCount:
      break;
  }
  // Both JobCount and values outside the enum give "?".
  return "?";
}

namespace {

// The median of the values that field picks from each run (the lower middle
// one for an even count); a value below zero means not measured and stays.
template <typename Field>
double MedianSeconds(const SideResult* runs, int count, Field field) {
  // At most 16 values are kept; any runs past those are ignored.
  double values[16] = {};
  int n = 0;
  for (int i = 0; i < count && n < 16; ++i) values[n++] = field(runs[i]);
  if (n == 0) return -1;
  std::sort(values, values + n);
  // Values 1, 2, 3 and 4 give index 1, which is 2.
  return values[(n - 1) / 2];
}

}  // namespace

SideResult MedianOfRuns(const SideResult* runs, int count) {
  // A failing run is chosen as the base, so its failure message and counters are the ones
  // reported.
  const SideResult* base = &runs[0];
  for (int i = 0; i < count; ++i) {
    if (!runs[i].ok) {
      base = &runs[i];
      break;
    }
  }
  SideResult result = *base;
  for (int j = 0; j < JobCount; ++j) {
    JobMeasure& job = result.jobs[j];
    job.seconds =
        MedianSeconds(runs, count, [j](const SideResult& r) { return r.jobs[j].seconds; });
    job.user_seconds =
        MedianSeconds(runs, count, [j](const SideResult& r) { return r.jobs[j].user_seconds; });
    job.system_seconds =
        MedianSeconds(runs, count, [j](const SideResult& r) { return r.jobs[j].system_seconds; });
    job.median_op_seconds = MedianSeconds(
        runs, count, [j](const SideResult& r) { return r.jobs[j].median_op_seconds; });
    // Each peak starts from the base run's peak and then takes the larger value from every run.
    for (int i = 0; i < count; ++i) TakeLargerPeak(job.peak, runs[i].jobs[j].peak);
  }
  result.sync_floor_seconds =
      MedianSeconds(runs, count, [](const SideResult& r) { return r.sync_floor_seconds; });
  for (int i = 0; i < count; ++i) TakeLargerPeak(result.peak_memory, runs[i].peak_memory);
  return result;
}

void TakeToolJobs(SideResult& side, const SideResult& tools) {
  for (int job = ImportJob; job < JobCount; ++job) side.jobs[job] = tools.jobs[job];
  // The programs' failure message is passed as an argument, not as the format, so any % signs in
  // it print as they are.
  if (!tools.ok) Fail(side, "%s", tools.failure);
}

void Fail(SideResult& result, const char* format, ...) {
  // Later failures are dropped, which keeps the first message.
  if (!result.ok) return;
  result.ok = false;
  va_list arguments;
  va_start(arguments, format);
  // The message is cut to fit the 480-byte buffer.
  std::vsnprintf(result.failure, sizeof result.failure, format, arguments);
  va_end(arguments);
}

// FNV-1a over the bytes.
void Digest::Add(const uint8_t* bytes, int size) {
  for (int i = 0; i < size; ++i) {
    value_ ^= bytes[i];
    value_ *= 1099511628211ull;
  }
}

void Digest::Add(int64_t number) {
  // The bytes are taken low byte first, whatever the host's byte order, so the same number always
  // gives the same digest.
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i)
    bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(number) >> (8 * i));
  Add(bytes, 8);
}

}  // namespace regform::bench
