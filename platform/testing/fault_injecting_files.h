// A FileSystem wrapper for tests that fails one chosen operation. It passes
// every call to the file system it wraps and counts the reads, writes,
// positionings (Seek), commits and renames; the n-th of them fails, either with an
// error number or, for a read or a write, as a short transfer (half the
// bytes really move, the rest do not, and no error is given). Every other
// call, before and after, goes through unchanged.
//
// It also remembers, for the failed operation, the file's name as opened and
// the byte offset the operation worked at, so a test can tell which slot the
// program should name in its error report.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/forwarding_files.h"

namespace regform {

enum class FileOperation { Read, Write, Seek, Commit, Rename };
enum class FaultKind { Error, ShortTransfer };

struct InjectedFault {
  bool fired = false;
  FileOperation operation = FileOperation::Read;
  FaultKind kind = FaultKind::Error;
  std::string name;    // the name the file was created or opened with; a rename's source
  int64_t offset = 0;  // position of the transfer, or the Seek's target; 0 for a commit
  int64_t moved = 0;   // bytes that did move in a short transfer
};

class FaultInjectingFiles : public ForwardingFileSystem {
 public:
  explicit FaultInjectingFiles(FileSystem& inner) : ForwardingFileSystem(inner) {}

  // Fails the n-th counted operation from now on (n >= 1); counting starts
  // again at 0. A short transfer asked for on a Seek or Commit fails it with
  // the error number instead.
  void FailAt(int64_t n, FaultKind kind, int error_number);
  // Counts from now on without failing anything.
  void CountOnly();
  int64_t operations() const { return count_; }
  const InjectedFault& fault() const { return fault_; }

  int Create(const char* name, FileHandle* handle) override;
  int Open(const char* name, FileHandle* handle) override;
  int OpenReadOnly(const char* name, FileHandle* handle) override;
  int Seek(FileHandle handle, int64_t offset) override;
  size_t Read(FileHandle handle, void* buffer, size_t size, int* error) override;
  size_t Write(FileHandle handle, const void* buffer, size_t size, int* error) override;
  // No write in place: every write goes through Write, where it is counted
  // and can fail.
  bool WriteInPlace(FileHandle, int64_t, size_t, WriteVisitor, void*, int*) override {
    return false;
  }
  int Commit(FileHandle handle) override;
  // Each file's commit counts and can fail on its own, in the order given.
  void CommitAll(const FileHandle* handles, int count, int* results) override;
  int Close(FileHandle handle) override;
  int Rename(const char* from, const char* to) override;

 private:
  struct Tracked {
    std::string name;
    int64_t position = 0;
  };
  // Counts one operation; true when it is the one to fail, recording it.
  bool Strikes(FileOperation operation, FileHandle handle, int64_t offset,
               const char* name = nullptr);
  void Track(int result, const char* name, FileHandle* handle);
  template <typename Move>
  size_t Transfer(FileOperation operation, FileHandle handle, size_t size, int* error, Move move);

  std::map<FileHandle, Tracked> tracked_;
  int64_t count_ = 0;
  int64_t fail_at_ = 0;  // 0: nothing to fail
  FaultKind kind_ = FaultKind::Error;
  int error_number_ = 0;
  InjectedFault fault_;
};

}  // namespace regform
