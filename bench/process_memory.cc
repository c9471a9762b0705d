// The allocation counter replaces the global operator new and delete of the
// benchmark program; the sizes come from malloc_usable_size, so no header is
// added to a block. The memory sampler reads /proc/self/status with plain
// read() into a stack buffer, so that it allocates nothing itself.
#include "bench/process_memory.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace regform::bench {
namespace {

// Calls and live bytes of every operator new and delete in the program, kept from its start;
// Allocations returns a copy of it.
AllocationCount counted;

void* CountedNew(size_t size) {
  // A zero-byte request asks malloc for one byte, so it still gets a distinct non-null block. The
  // count adds the usable size, which may be more than was asked for.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  ++counted.calls;
  counted.live_bytes += static_cast<int64_t>(malloc_usable_size(block));
  return block;
}

void CountedDelete(void* block) noexcept {
  if (block == nullptr) return;
  // This subtracts the same usable size that CountedNew added, so live_bytes goes back to its
  // earlier value once every block counted since then is freed.
  counted.live_bytes -= static_cast<int64_t>(malloc_usable_size(block));
  std::free(block);
}

// The values of the named fields of a /proc/.../status file, -1 where
// missing.
void StatusFields(const char* path, const char* const* names, int count, int64_t* values) {
  // All values are -1 first, so a file that cannot be opened or read, or a field not found, leaves
  // -1.
  for (int i = 0; i < count; ++i) values[i] = -1;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char text[4096];
  // One read of at most 4095 bytes, which keeps room for the closing zero. A field that lies past
  // that is reported as missing.
  const ssize_t size = read(fd, text, sizeof text - 1);
  close(fd);
  if (size <= 0) return;
  text[size] = '\0';
  for (int i = 0; i < count; ++i) {
    const size_t length = std::strlen(names[i]);
    for (const char* line = text; line != nullptr && *line != '\0';) {
      // The name must be followed at once by ':'. For example, "RssAnon:   1234 kB" gives 1234,
      // since strtoll skips the spaces and stops at " kB".
      if (std::strncmp(line, names[i], length) == 0 && line[length] == ':') {
        values[i] = std::strtoll(line + length + 1, nullptr, 10);
        break;
      }
      line = std::strchr(line, '\n');
      if (line != nullptr) ++line;
    }
  }
}

// The memory of the process whose status file is at `path`.
MemoryUse MemoryOf(const char* path) {
  static const char* const names[] = {"RssAnon", "RssFile", "RssShmem"};
  int64_t values[3];
  StatusFields(path, names, 3, values);
  MemoryUse use;
  use.private_kib = values[0];
  // With RssFile missing, mapped stays -1. A missing RssShmem only counts as 0.
  if (values[1] >= 0) use.mapped_kib = values[1] + std::max<int64_t>(values[2], 0);
  return use;
}

// Shared by the Sample thread and Start/Stop, always under lock. started means the thread exists;
// active means a job's peak is being kept.
struct Sampler {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  bool started = false;
  bool active = false;
  MemoryUse peak;
};
Sampler sampler;

void* Sample(void*) {
  const timespec interval{0, SamplingIntervalMs * 1000L * 1000L};
  // The thread is detached and loops for the whole run. Between jobs it still reads /proc, but it
  // leaves peak unchanged.
  for (;;) {
    nanosleep(&interval, nullptr);
    const MemoryUse now = CurrentMemory();
    pthread_mutex_lock(&sampler.lock);
    if (sampler.active) TakeLargerPeak(sampler.peak, now);
    pthread_mutex_unlock(&sampler.lock);
  }
  return nullptr;
}

}  // namespace

MemoryUse CurrentMemory() {
  return MemoryOf("/proc/self/status");
}

MemoryUse ProcessMemory(int pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", pid);
  return MemoryOf(path);
}

void StartMemorySampling() {
  const MemoryUse now = CurrentMemory();
  pthread_mutex_lock(&sampler.lock);
  if (!sampler.started) {
    pthread_t thread;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 64 * 1024);
    // If creation fails, started stays false and the next Start tries again. Meanwhile the peak
    // comes only from the Start and Stop readings.
    sampler.started = pthread_create(&thread, &attributes, Sample, nullptr) == 0;
    pthread_attr_destroy(&attributes);
    if (sampler.started) pthread_detach(thread);
  }
  // Resetting to the current reading gives each job a peak of its own.
  sampler.peak = now;
  sampler.active = true;
  pthread_mutex_unlock(&sampler.lock);
}

MemoryUse StopMemorySampling() {
  // This last reading covers a job shorter than one interval.
  const MemoryUse now = CurrentMemory();
  pthread_mutex_lock(&sampler.lock);
  sampler.active = false;
  TakeLargerPeak(sampler.peak, now);
  const MemoryUse peak = sampler.peak;
  pthread_mutex_unlock(&sampler.lock);
  return peak;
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
// The sized forms ignore the size, because CountedDelete reads the usable size from the block
// itself.
void operator delete(void* block, size_t) noexcept {
  regform::bench::CountedDelete(block);
}
void operator delete[](void* block, size_t) noexcept {
  regform::bench::CountedDelete(block);
}
