// Memory of this process as the kernel counts it, and a counter of the C++
// allocations made through operator new.
//
// Resident memory is of two kinds that behave differently as the data grow.
// Private memory (anonymous pages: heap, stacks, static data; the kernel's
// RssAnon) belongs to this process alone. Mapped file pages (RssFile and
// RssShmem) are the system's page cache seen through a mapping: shared with
// every process that reads the same file and given back by the kernel when
// memory is short. Reading a file through a mapping makes its pages count
// here, as reading it with read() would leave them in the page cache
// unseen. The program's own code and libraries count here too.
#pragma once

#include <algorithm>
#include <cstdint>

namespace regform::bench {

// Both in KiB, -1 when /proc is not readable.
struct MemoryUse {
  int64_t private_kib = -1;  // RssAnon
  int64_t mapped_kib = -1;   // RssFile + RssShmem
};
MemoryUse CurrentMemory();
// The same of another process (a program the benchmark started); -1 where
// it cannot be read (the process has ended).
MemoryUse ProcessMemory(int pid);

// Raises each kind of `peak` to the other's where that is larger.
inline void TakeLargerPeak(MemoryUse& peak, const MemoryUse& other) {
  peak.private_kib = std::max(peak.private_kib, other.private_kib);
  peak.mapped_kib = std::max(peak.mapped_kib, other.mapped_kib);
}

// The peaks of both kinds while a job runs. The kernel keeps no peak of
// either apart, so a thread of its own (started at the first call) reads
// them every SamplingIntervalMs between Start and Stop; Stop adds a last
// reading and returns the largest values seen.
constexpr int SamplingIntervalMs = 5;
void StartMemorySampling();
MemoryUse StopMemorySampling();

// Calls of operator new since the program started, and the bytes they hold
// now (net of operator delete).
struct AllocationCount {
  int64_t calls = 0;
  int64_t live_bytes = 0;
};
AllocationCount Allocations();

}  // namespace regform::bench
