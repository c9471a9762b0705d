#include "bench/bench_platform.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace regform::bench {

// Enough for the engine's start-up check; the benchmark machine has more.
uint64_t CountingHeap::TotalFree() {
  return uint64_t{1} << 30;
}

void* CountingHeap::Allocate(size_t size) {
  ++blocks;
  bytes += static_cast<int64_t>(size);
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
  calls.syncs += count;
  ForwardingFileSystem::CommitAll(handles, count, results);
}

void FailingProgramEnd::LeaveNote(const std::string& line) {
  std::fprintf(stderr, "engine: %s\n", line.c_str());
}

void FailingProgramEnd::Exit(int code) {
  std::fprintf(stderr, "engine: fatal error report, exit code %d\n", code);
  std::fflush(stderr);
  _exit(EngineFatalExitCode);
}

BenchPlatform::BenchPlatform() {
  platform.console = &console;
  platform.keyboard = &keyboard;
  platform.clock = &clock;
  platform.files = &files;
  platform.speaker = &speaker;
  platform.heap = &heap;
  platform.program_end = &program_end;
}

}  // namespace regform::bench
