// Files on Linux: POSIX descriptors behind the FileSystem interface. Names
// are case-blind as on DOS (see files.h): Open finds the directory entry
// that matches ignoring ASCII case, Create replaces such an entry or makes
// the name as given. Errors are errno, unchanged.
#pragma once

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
};

// The path of the existing directory entry matching `name` ignoring ASCII
// case in the name's last component (the exact name when it exists), written
// to `found` (capacity `size`). False when there is no such entry or the
// path does not fit.
bool FindCaseBlind(const char* name, char* found, size_t size);

}  // namespace regform
