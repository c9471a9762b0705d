// Timing and memory of one job.
#pragma once

#include <sys/resource.h>

#include <chrono>

#include "bench/bench_results.h"
#include "bench/process_memory.h"

namespace regform::bench {

class Stopwatch {
 public:
  void Start() { started_ = std::chrono::steady_clock::now(); }
  // Adds the time since Start.
  void Stop() { total_ += std::chrono::steady_clock::now() - started_; }
  double Seconds() const { return std::chrono::duration<double>(total_).count(); }

 private:
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::duration total_{};
};

inline double CpuSeconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// Runs job, which returns the seconds it measured itself (only the work that
// is being compared, without making the test data), and records them with
// the peak resident size and the processor time during the job (which
// includes making the test data).
template <typename Job>
void MeasureJob(SideResult& result, JobId id, Job&& job) {
  result.per_job_peak = ResetPeakRss();
  JobMeasure& measure = result.jobs[id];
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  measure.seconds = job();
  getrusage(RUSAGE_SELF, &after);
  measure.user_seconds = CpuSeconds(after.ru_utime) - CpuSeconds(before.ru_utime);
  measure.system_seconds = CpuSeconds(after.ru_stime) - CpuSeconds(before.ru_stime);
  measure.peak_rss_kib = PeakRssKib();
  if (measure.peak_rss_kib > result.peak_rss_kib) result.peak_rss_kib = measure.peak_rss_kib;
}

}  // namespace regform::bench
