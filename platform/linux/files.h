// Files on Linux: POSIX descriptors behind the FileSystem interface. Names
// are case-blind as on DOS (see files.h): Open finds the directory entry
// that matches ignoring ASCII case, Create replaces such an entry or makes
// the name as given. Errors are errno, unchanged.
//
// Seek only records the position; Read and Write move the bytes there and
// advance it. Each open file is mapped (mapped_file.h), and reads copy from
// the mapping, without a system call; writes are positioned transfers
// (pwrite), so that a full disk is a short write and never a fault, and a
// write reaches the file only as a whole transfer. A file the system will
// not map is read with pread. Between BeginBulkWrites and EndBulkWrites a
// file's writes copy into its mapping as well (mapped_file.h). CommitAll
// runs the fsync of each file at the same time (parallel_commit.h).
// Positions and mappings live in a fixed table by descriptor (no
// allocation); a descriptor beyond the table falls back to lseek with read
// and write.
#pragma once

#include <cstdint>

#include "platform/files.h"
#include "platform/linux/mapped_file.h"
#include "platform/linux/parallel_commit.h"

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
  void CommitAll(const FileHandle* handles, int count, int* results) override;
  int BeginBulkWrites(FileHandle handle) override;
  int EndBulkWrites(FileHandle handle) override;
  bool WriteInPlace(FileHandle handle, int64_t offset, size_t size, WriteVisitor fill,
                    void* context, int* error) override;
  void Prefetch(FileHandle handle, int64_t offset, size_t size) override;
  int Close(FileHandle handle) override;
  bool FindName(const char* name, char* found, size_t size) override;
  int Rename(const char* from, const char* to) override;
  int Remove(const char* name) override;
  int Truncate(const char* name, int64_t length) override;
  ~LinuxFileSystem() override;

 private:
  static constexpr int TrackedHandles = 1024;
  struct OpenFile {
    int64_t position = 0;
    MappedFile mapping;
  };
  bool Tracked(FileHandle handle) const { return handle >= 0 && handle < TrackedHandles; }
  // A new descriptor starts at the beginning of its file, mapped if the
  // system allows.
  void Track(FileHandle handle);

  OpenFile open_[TrackedHandles];
  ParallelCommit parallel_commit_;
};

// The path of the existing directory entry matching `name` ignoring ASCII
// case in the name's last component (the exact name when it exists), written
// to `found` (capacity `size`). False when there is no such entry or the
// path does not fit.
bool FindCaseBlind(const char* name, char* found, size_t size);

// The reason to give for `error`, the system's refusal to open or create
// `path`: when the entry there is a symbolic link, not a regular file, or
// another user's file, that (files.h: SymbolicLink, NotRegularFile,
// NotOwnFile), which says more than the system's "Permission denied";
// otherwise `error` itself.
int RefusalOf(const char* path, int error);

// Makes the directory's entries durable (fsync of the directory): a file
// created, renamed or removed in it survives a crash. 0 or the errno.
int SyncDirectory(const char* directory);

}  // namespace regform
