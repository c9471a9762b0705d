// Memory of this process as the kernel counts it, and a counter of the C++
// allocations made through operator new.
#pragma once

#include <cstdint>

namespace regform::bench {

// VmHWM (peak resident set size) and VmRSS of this process in KiB, -1 when
// /proc is not readable.
int64_t PeakRssKib();
int64_t CurrentRssKib();
// Starts a new peak: afterwards PeakRssKib reports the peak since this call.
// False when the kernel does not allow it (the peak then covers the whole
// process).
bool ResetPeakRss();

// Calls of operator new since the program started, and the bytes they hold
// now (net of operator delete).
struct AllocationCount {
  int64_t calls = 0;
  int64_t live_bytes = 0;
};
AllocationCount Allocations();

}  // namespace regform::bench
