// The benchmark's results for every data set size, their cross-checks and
// the table that shows them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_results.h"

namespace regform::bench {

struct SizeResult {
  RunConfig config;
  double transfer_file_seconds = 0;  // writing REGISTER.Lod (not compared)
  double csv_file_seconds = 0;       // writing records.csv (not compared)
  int runs = 1;                      // runs of each side; the times are their medians
  SideResult ours;
  SideResult sqlite;
};

// Private memory may vary by this much between data set sizes and still
// count as not growing.
constexpr int64_t FlatMemoryToleranceKib = 512;
// The companion programs may keep a few bits per record beyond that (the
// check's bitmaps of the slots: the deleted ones, those each index names);
// their growth over the sizes is held to this many bits per record more.
constexpr int64_t ToolBitsPerRecord = 8;

// Everything that failed: each side's own checks, the two sides' agreement
// on lookups and scan order, the engine's allocations after start-up, and
// whether its peak private memory stayed flat over the sizes (the engine's
// jobs within FlatMemoryToleranceKib, the programs' within that and
// ToolBitsPerRecord bits a record).
std::vector<std::string> Failures(const std::vector<SizeResult>& sizes);

// The spread (largest minus smallest) of our peak private memory over the
// sizes, for one job; -1 with fewer than two sizes whose peak was measured
// (a program may end before its memory is first read, at a small size).
int64_t PeakSpreadKib(const std::vector<SizeResult>& sizes, JobId job);

void PrintTable(std::FILE* out, const std::vector<SizeResult>& sizes);
void PrintMarkdown(std::FILE* out, const std::vector<SizeResult>& sizes);

}  // namespace regform::bench
