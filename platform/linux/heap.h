// The heap on Linux: the free memory is what the kernel reports as available
// (MemAvailable, else the free RAM of sysinfo); blocks come zeroed from
// calloc and are never freed.
#pragma once

#include "platform/heap.h"

namespace regform {

class LinuxHeap : public Heap {
 public:
  uint64_t TotalFree() override;
  void* Allocate(size_t size) override;
};

}  // namespace regform
