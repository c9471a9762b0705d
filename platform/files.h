// Files: create or open a file by name and move fixed-size blocks through
// it. Names are case-blind, as on DOS: Open finds a directory entry whose
// name matches ignoring ASCII case; Create replaces such an entry if there is
// one and otherwise uses the name as given.
//
// Every call that can fail returns 0 on success or the system's error number
// (errno on Linux), which callers show and log unchanged. Transfers report
// how many bytes moved, so that a short transfer is seen as such.
//
// Create, Open and OpenReadOnly take regular files only: a FIFO, a device or
// a directory of that name is refused at once (never waiting for a FIFO's
// other end) with NotRegularFile, or with the system's own error where it
// has one (a directory opened for writing).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace regform {

using FileHandle = int;
constexpr FileHandle NoFile = -1;

constexpr int NotRegularFile = EINVAL;

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Create (truncating) for reading and writing. A file the program creates
  // is made durable in its directory.
  virtual int Create(const char* name, FileHandle* handle) = 0;
  // Open an existing file for reading and writing.
  virtual int Open(const char* name, FileHandle* handle) = 0;
  // Open an existing file for reading only.
  virtual int OpenReadOnly(const char* name, FileHandle* handle) = 0;

  // Position at byte offset; the next Read or Write starts there.
  virtual int Seek(FileHandle handle, int64_t offset) = 0;
  // Move up to size bytes at the position and advance it. Returns the number
  // of bytes moved; *error receives 0 or the system's error number.
  virtual size_t Read(FileHandle handle, void* buffer, size_t size, int* error) = 0;
  virtual size_t Write(FileHandle handle, const void* buffer, size_t size, int* error) = 0;

  // Length in bytes, or -1 with *error set.
  virtual int64_t Length(FileHandle handle, int* error) = 0;
  // Make the file's data and length durable.
  virtual int Commit(FileHandle handle) = 0;
  virtual int Close(FileHandle handle) = 0;

  // Gives the file `from` the name `to` in one step, replacing the entry
  // that `to` matches (ignoring case, as Create does; its name is kept),
  // so that `to` names either the old file or the new one, never neither;
  // the directory is then made durable. The file should not be open.
  virtual int Rename(const char* from, const char* to) = 0;
  // Removes the directory entry matching `name`; the directory is then
  // made durable.
  virtual int Remove(const char* name) = 0;
};

}  // namespace regform
