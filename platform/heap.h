// Heap: blocks allocated once at start-up, and the total free memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace regform {

class Heap {
 public:
  virtual ~Heap() = default;
  // Total free memory in bytes, summed over all free blocks.
  virtual uint64_t TotalFree() = 0;
  // A block of size bytes that lives for the rest of the run (never freed).
  virtual void* Allocate(size_t size) = 0;
};

}  // namespace regform
