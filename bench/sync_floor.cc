/*
 * Times one 1396-byte slot write at the end of FLOOR.DAT plus its fsync. Open truncates the file
 * and clears earlier times, each Measure appends the next slot after the last, and the destructor
 * closes the file and deletes it.
 */
#include "bench/sync_floor.h"

#include <fcntl.h>
#include <unistd.h>

#include "register/record_layout.h"

namespace regform::bench {

SyncFloor::~SyncFloor() {
  if (fd_ >= 0) close(fd_);
  unlink(FloorFileName);
}

bool SyncFloor::Open() {
  fd_ = open(FloorFileName, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  times_.Clear();
  return fd_ >= 0;
}

bool SyncFloor::Measure() {
  static const RegisterRecord slot{};
  Stopwatch watch;
  watch.Start();
  const off_t at = off_t(slots_) * FormRecordLength;
  const bool ok =
      pwrite(fd_, slot.bytes, FormRecordLength, at) == FormRecordLength && fsync(fd_) == 0;
  watch.Stop();
  ++slots_;
  times_.Add(watch.Seconds());
  return ok;
}

}  // namespace regform::bench
