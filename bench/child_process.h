// Runs one side's jobs in a child process, so that the child's peak memory
// is its own and the two sides never share a heap, and hands the child's
// result back to the parent.
#pragma once

#include "bench/bench_results.h"

namespace regform::bench {

using SideJobs = SideResult (*)(const RunConfig& config);

// The child's result; a failed result when the child did not finish (a
// fatal engine error, a crash).
SideResult RunInChild(SideJobs jobs, const RunConfig& config);

}  // namespace regform::bench
