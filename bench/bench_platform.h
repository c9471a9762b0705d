// The platform the benchmark runs the engine on: the real Linux file system,
// a heap that counts what it hands out, and quiet stand-ins for the screen,
// keyboard, speaker and program end. A fatal engine error ends the benchmark
// with exit code 70 after printing the engine's report on standard error, so
// that a run that hit one can never pass.
#pragma once

#include <cstdint>
#include <string>

#include "bench/bench_results.h"
#include "platform/console.h"
#include "platform/forwarding_files.h"
#include "platform/linux/clock.h"
#include "platform/linux/files.h"
#include "platform/platform.h"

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

  FileCalls calls;
};

class EscKeyboard : public Keyboard {
 public:
  uint8_t ReadKey() override { return 27; }
};

class SilentSpeaker : public Speaker {
 public:
  void Tone(int) override {}
  void Delay(int) override {}
  void Silence() override {}
};

class FailingProgramEnd : public ProgramEnd {
 public:
  void LeaveNote(const std::string& line) override;
  [[noreturn]] void Exit(int code) override;
};

struct BenchPlatform {
  BenchPlatform();
  Platform& Get() { return platform; }

  Console console;
  EscKeyboard keyboard;
  LinuxClock clock;
  LinuxFileSystem linux_files;
  CountingFileSystem files{linux_files};
  SilentSpeaker speaker;
  CountingHeap heap;
  FailingProgramEnd program_end;
  Platform platform;
};

}  // namespace regform::bench
