// Timing and memory of one job.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>

#include "bench/bench_results.h"
#include "bench/process_memory.h"

namespace regform::bench {

class Stopwatch {
 public:
  void Start() { started_ = std::chrono::steady_clock::now(); }
  // Adds the time since Start.
  void Stop() {
    last_ = std::chrono::steady_clock::now() - started_;
    total_ += last_;
  }
  double Seconds() const { return std::chrono::duration<double>(total_).count(); }
  // From the last Start to the last Stop.
  double LastSeconds() const { return std::chrono::duration<double>(last_).count(); }

 private:
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::duration last_{};
  std::chrono::steady_clock::duration total_{};
};

inline double CpuSeconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// The times of single operations of a job (the adds), for their median,
// which a few slow disk syncs on a busy machine do not move.
class OperationTimes {
 public:
  static constexpr int Capacity = 1000;
  void Clear() { count_ = 0; }
  void Add(double seconds) {
    if (count_ < Capacity) times_[count_++] = seconds;
  }
  double Median() {
    if (count_ == 0) return -1;
    std::nth_element(times_, times_ + count_ / 2, times_ + count_);
    return times_[count_ / 2];
  }

 private:
  double times_[Capacity] = {};
  int count_ = 0;
};

// Runs job, which returns the seconds it measured itself (only the work that
// is being compared, without making the test data), and records them with
// the peaks of private memory and of mapped file pages and the processor
// time during the job (which includes making the test data).
template <typename Job>
void MeasureJob(SideResult& result, JobId id, Job&& job) {
  JobMeasure& measure = result.jobs[id];
  rusage before{}, after{};
  StartMemorySampling();
  getrusage(RUSAGE_SELF, &before);
  measure.seconds = job();
  getrusage(RUSAGE_SELF, &after);
  measure.peak = StopMemorySampling();
  measure.user_seconds = CpuSeconds(after.ru_utime) - CpuSeconds(before.ru_utime);
  measure.system_seconds = CpuSeconds(after.ru_stime) - CpuSeconds(before.ru_stime);
  TakeLargerPeak(result.peak_memory, measure.peak);
}

}  // namespace regform::bench
