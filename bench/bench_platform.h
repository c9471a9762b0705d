// What the benchmark runs the engine on: the real Linux file system, a heap
// that counts what it hands out, and the programs' fatal-error handler,
// which prints the engine's error on standard error and here ends the
// benchmark's process at once with exit code 70, so that a run that hit one
// can never pass.
#pragma once

#include <cstdint>

#include "bench/bench_results.h"
#include "engine/engine_state.h"
#include "platform/forwarding_files.h"
#include "platform/linux/files.h"
#include "programs/program_start.h"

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
  void CommitAll(const FileHandle* handles, int count, int* results) override;
  bool WriteInPlace(FileHandle handle, int64_t offset, size_t size, WriteVisitor fill,
                    void* context, int* error) override;

  FileCalls calls;
};

struct BenchPlatform {
  LinuxFileSystem linux_files;
  CountingFileSystem files{linux_files};
  CountingHeap heap;
  ExitOnFatalError fatal_error{"engine: fatal ", EngineFatalExitCode, nullptr,
                               ExitOnFatalError::End::Immediate};
};

}  // namespace regform::bench
