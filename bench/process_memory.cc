// The allocation counter replaces the global operator new and delete of the
// benchmark program; the sizes come from malloc_usable_size, so no header is
// added to a block.
#include "bench/process_memory.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace regform::bench {
namespace {

AllocationCount counted;

int64_t StatusField(const char* name) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  int64_t value = -1;
  const size_t name_length = std::strlen(name);
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, name, name_length) == 0 && line[name_length] == ':') {
      value = std::strtoll(line + name_length + 1, nullptr, 10);
      break;
    }
  }
  std::fclose(status);
  return value;
}

void* CountedNew(size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  ++counted.calls;
  counted.live_bytes += static_cast<int64_t>(malloc_usable_size(block));
  return block;
}

void CountedDelete(void* block) noexcept {
  if (block == nullptr) return;
  counted.live_bytes -= static_cast<int64_t>(malloc_usable_size(block));
  std::free(block);
}

}  // namespace

int64_t PeakRssKib() {
  return StatusField("VmHWM");
}

int64_t CurrentRssKib() {
  return StatusField("VmRSS");
}

bool ResetPeakRss() {
  std::FILE* refs = std::fopen("/proc/self/clear_refs", "w");
  if (refs == nullptr) return false;
  const bool written = std::fputs("5", refs) >= 0;
  return std::fclose(refs) == 0 && written;
}

AllocationCount Allocations() {
  return counted;
}

}  // namespace regform::bench

void* operator new(size_t size) {
  return regform::bench::CountedNew(size);
}
void* operator new[](size_t size) {
  return regform::bench::CountedNew(size);
}
void operator delete(void* block) noexcept {
  regform::bench::CountedDelete(block);
}
void operator delete[](void* block) noexcept {
  regform::bench::CountedDelete(block);
}
void operator delete(void* block, size_t) noexcept {
  regform::bench::CountedDelete(block);
}
void operator delete[](void* block, size_t) noexcept {
  regform::bench::CountedDelete(block);
}
