// Runs a program as a user runs it, a process of its own with its standard
// input and output taken from and sent to files, and measures it from
// outside: the wall time from start to end, the processor time the kernel
// counts for it, and the peaks of its private memory and mapped file pages,
// read from /proc every SamplingIntervalMs while it runs.
#pragma once

#include <string>
#include <vector>

#include "bench/bench_results.h"

namespace regform::bench {

struct ProgramRun {
  bool started = false;
  int exit_code = -1;  // -1: did not exit normally
  JobMeasure measure;
};

// Runs `arguments` (the program's path first) in `directory`; standard input
// from `input` (empty: /dev/null), standard output to `output` (empty:
// /dev/null); standard error goes to the benchmark's own.
ProgramRun RunProgram(const std::vector<std::string>& arguments, const std::string& directory,
                      const std::string& input, const std::string& output);

}  // namespace regform::bench
