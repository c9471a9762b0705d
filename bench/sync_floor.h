// The floor under an Add: the time of one write of a 1396-byte slot at the
// end of a file and its fsync, the least that any Add which makes a record
// durable must wait for. The add job measures it between its Adds, in the
// same directory, so that both meet the disk in the same state.
#pragma once

#include "bench/job_clock.h"

namespace regform::bench {

constexpr const char* FloorFileName = "FLOOR.DAT";

class SyncFloor {
 public:
  SyncFloor() = default;
  SyncFloor(const SyncFloor&) = delete;
  SyncFloor& operator=(const SyncFloor&) = delete;
  ~SyncFloor();

  // Creates FLOOR.DAT in the current directory; false when it cannot.
  bool Open();
  // One write and fsync, timed; false when either failed.
  bool Measure();
  double MedianSeconds() { return times_.Median(); }

 private:
  int fd_ = -1;
  int64_t slots_ = 0;
  OperationTimes times_;
};

}  // namespace regform::bench
