// What the benchmark runs the engine on: the real Linux file system, a heap
// that counts what it hands out, and a fatal-error handler that prints the
// engine's error on standard error and ends the benchmark with exit code 70,
// so that a run that hit one can never pass.
#pragma once

#include <cstdint>

#include "bench/bench_results.h"
#include "engine/engine_state.h"
#include "platform/forwarding_files.h"
#include "platform/linux/files.h"

namespace regform::bench {

constexpr int EngineFatalExitCode = 70;

class CountingHeap : public Heap {
 public:
  uint64_t TotalFree() override;
  void* Allocate(size_t size) override;
  int64_t blocks = 0;
  int64_t bytes = 0;
};

// The Linux file system, counting the calls that move the file position,
// move data and sync a file.
class CountingFileSystem : public ForwardingFileSystem {
 public:
  explicit CountingFileSystem(FileSystem& inner) : ForwardingFileSystem(inner) {}
  int Seek(FileHandle handle, int64_t offset) override;
  size_t Read(FileHandle handle, void* buffer, size_t size, int* error) override;
  size_t Write(FileHandle handle, const void* buffer, size_t size, int* error) override;
  int Commit(FileHandle handle) override;

  FileCalls calls;
};

class FailingFatalError : public FatalErrorHandler {
 public:
  void OnFatalError(uint16_t code, const uint8_t* name, RecordNumber n) override;
};

struct BenchPlatform {
  LinuxFileSystem linux_files;
  CountingFileSystem files{linux_files};
  CountingHeap heap;
  FailingFatalError fatal_error;
};

}  // namespace regform::bench
