/*
 * Counting versions of the engine's heap and file system. The heap adds to its block and byte
 * counters on each allocation. The file system adds to a counter for each kind of call and passes
 * the call on to the file system it wraps.
 */
#include "bench/bench_platform.h"

#include <cstdlib>

namespace regform::bench {

// Enough for the engine's start-up check; the benchmark machine has more.
uint64_t CountingHeap::TotalFree() {
  // A fixed 1 GiB, not the machine's actual free memory.
  return uint64_t{1} << 30;
}

void* CountingHeap::Allocate(size_t size) {
  ++blocks;
  bytes += static_cast<int64_t>(size);
  // calloc hands out zeroed blocks; if it fails, the process aborts, so Allocate never returns
  // null.
  void* block = std::calloc(1, size);
  if (block == nullptr) std::abort();
  return block;
}

int CountingFileSystem::Seek(FileHandle handle, int64_t offset) {
  ++calls.seeks;
  return ForwardingFileSystem::Seek(handle, offset);
}

size_t CountingFileSystem::Read(FileHandle handle, void* buffer, size_t size, int* error) {
  ++calls.reads;
  return ForwardingFileSystem::Read(handle, buffer, size, error);
}

size_t CountingFileSystem::Write(FileHandle handle, const void* buffer, size_t size, int* error) {
  ++calls.writes;
  return ForwardingFileSystem::Write(handle, buffer, size, error);
}

int CountingFileSystem::Commit(FileHandle handle) {
  ++calls.syncs;
  return ForwardingFileSystem::Commit(handle);
}

void CountingFileSystem::CommitAll(const FileHandle* handles, int count, int* results) {
  // Each handle counts as one sync, whatever its result turns out to be.
  calls.syncs += count;
  ForwardingFileSystem::CommitAll(handles, count, results);
}

bool CountingFileSystem::WriteInPlace(FileHandle handle, int64_t offset, size_t size,
                                      WriteVisitor fill, void* context, int* error) {
  const bool done = ForwardingFileSystem::WriteInPlace(handle, offset, size, fill, context, error);
  // A write is counted only when it succeeded, whereas Write counts every call.
  if (done) ++calls.writes;
  return done;
}

}  // namespace regform::bench
