// The benchmark's jobs on our engine, called the way the form's load utility,
// index rebuild, Get, Next and Add commands call it. Runs in the current
// directory, which holds REGISTER.Lod with config.records records.
#pragma once

#include "bench/bench_results.h"

namespace regform::bench {

SideResult RunEngineJobs(const RunConfig& config);

}  // namespace regform::bench
