// Files on Linux: POSIX descriptors behind the FileSystem interface. Names
// are case-blind as on DOS (see files.h): Open finds the directory entry
// that matches ignoring ASCII case, Create replaces such an entry or makes
// the name as given. Errors are errno, unchanged.
//
// Seek only records the position; Read and Write move the bytes with one
// positioned transfer (pread, pwrite) there and advance it, so a slot
// transfer costs one system call, not two. Positions live in a fixed table
// by descriptor (no allocation); a descriptor beyond the table falls back
// to lseek with read and write.
#pragma once

#include <cstdint>

#include "platform/files.h"

namespace regform {

class LinuxFileSystem : public FileSystem {
 public:
  int Create(const char* name, FileHandle* handle) override;
  int Open(const char* name, FileHandle* handle) override;
  int OpenReadOnly(const char* name, FileHandle* handle) override;
  int Seek(FileHandle handle, int64_t offset) override;
  size_t Read(FileHandle handle, void* buffer, size_t size, int* error) override;
  size_t Write(FileHandle handle, const void* buffer, size_t size, int* error) override;
  int64_t Length(FileHandle handle, int* error) override;
  int Commit(FileHandle handle) override;
  int Close(FileHandle handle) override;
  int Rename(const char* from, const char* to) override;
  int Remove(const char* name) override;

 private:
  static constexpr int TrackedHandles = 1024;
  bool Tracked(FileHandle handle) const { return handle >= 0 && handle < TrackedHandles; }
  int64_t positions_[TrackedHandles] = {};
};

// The path of the existing directory entry matching `name` ignoring ASCII
// case in the name's last component (the exact name when it exists), written
// to `found` (capacity `size`). False when there is no such entry or the
// path does not fit.
bool FindCaseBlind(const char* name, char* found, size_t size);

}  // namespace regform
