// Runs a program as a user runs it, a process of its own with its standard
// input and output taken from and sent to files, and measures it from
// outside: the wall time from start to end, the processor time the kernel
// counts for it, and the peaks of its private memory and mapped file pages,
// read from /proc every ProgramSamplingIntervalMs while it runs (more often
// than the engine's jobs are sampled: a program of a small benchmark may run
// for a few milliseconds only).
#pragma once

#include <string>
#include <vector>

#include "bench/bench_results.h"

namespace regform::bench {

constexpr int ProgramSamplingIntervalMs = 1;

struct ProgramRun {
  bool started = false;
  int exit_code = -1;  // -1: did not exit normally
  JobMeasure measure;
};

// Runs `arguments` (the program's path first) in the current directory;
// standard input from `input` (empty: /dev/null), standard output to
// `output` (empty: /dev/null); standard error goes to the benchmark's own.
ProgramRun RunProgram(const std::vector<std::string>& arguments, const std::string& input,
                      const std::string& output);

// Runs a full-screen program on a terminal of its own (a pseudo-terminal of
// 80 x 25, TERM=xterm) in `directory`, as a user starts it, until `shown`
// appears in what it writes to the terminal: the measure's time is from the
// start to that moment (its processor time and memory peaks until the
// program ends). Then `keys` are typed (Esc, say, to end it), and the run
// waits for its end; a program that has not shown `shown` within
// `timeout_seconds`, or not ended as long again after the keys, is killed.
// `screen` receives everything it wrote.
struct TerminalRun {
  ProgramRun run;
  bool shown = false;
  std::string screen;
};
TerminalRun RunOnTerminal(const std::vector<std::string>& arguments, const std::string& directory,
                          const std::string& shown, const std::string& keys,
                          double timeout_seconds);

}  // namespace regform::bench
