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
//
// Only the program's own files are created or cut: Create follows no
// symbolic link (SymbolicLink) and refuses a file that belongs to another
// user (NotOwnFile), and Rename replaces only such a file, so that a link or
// a file planted under one of the program's names in a shared directory
// never makes it write over a file it was not meant to touch.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace regform {

using FileHandle = int;
constexpr FileHandle NoFile = -1;

constexpr int NotRegularFile = EINVAL;
constexpr int SymbolicLink = ELOOP;
constexpr int NotOwnFile = EPERM;

// An error of a file as the messages give it after the file's name: "a
// symbolic link, not followed", "not a regular file", "owned by another
// user", or the system's own text.
const char* FileErrorText(int error);
// Whether the error is one of those three refusals.
bool IsRefusal(int error);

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
  // Commit several files at once: results[i] receives what Commit would
  // return for handles[i]. Returns when every file is committed. A file
  // system may run the commits at the same time, so that the disk serves
  // them together; this one commits them one after the other, in order.
  virtual void CommitAll(const FileHandle* handles, int count, int* results) {
    for (int i = 0; i < count; ++i) results[i] = Commit(handles[i]);
  }

  // Heavy rewriting of one file (an index built anew), a hint that changes
  // no byte of it. Between the two calls a file system may keep the file's
  // writes in memory, so that they cost no system call each: every read and
  // Length still see every earlier write, and EndBulkWrites leaves the file
  // with exactly the bytes and the length the writes gave it. Until then the
  // file on disk may be longer than its contents, with zeros at its end, and
  // another handle of the file need not see the writes. Each returns 0 or
  // the system's error number; after a failed BeginBulkWrites the writes go
  // to the file as usual. These do nothing.
  virtual int BeginBulkWrites(FileHandle) { return 0; }
  virtual int EndBulkWrites(FileHandle) { return 0; }

  // A write of size bytes at offset made in place, where the file system
  // holds the file's bytes in memory (under bulk writes): fill is called
  // once with those bytes and must fill all of them, for a caller that would
  // otherwise reshape its data into a buffer of its own first (a page being
  // packed). True when fill was called; *error is then 0, or the error that
  // kept the write from completing. False, with nothing done, when there is
  // no such access: the caller writes as usual. The position is neither used
  // nor moved. This one gives no such access.
  using WriteVisitor = void (*)(uint8_t* bytes, void* context);
  virtual bool WriteInPlace(FileHandle, int64_t, size_t, WriteVisitor, void*, int*) {
    return false;
  }
  // A hint that the `size` bytes at `offset` will be read soon, so that a
  // file system that holds the file's bytes in memory (a mapping) may start
  // bringing them into the processor's caches while the caller does other
  // work; it changes nothing, moves no position and never fails. A caller
  // that reads many small pieces scattered over a large file (the check of
  // an index against its records) asks for the next ones ahead. This one
  // does nothing.
  virtual void Prefetch(FileHandle, int64_t, size_t) {}
  virtual int Close(FileHandle handle) = 0;

  // The name of the existing entry that `name` finds, ignoring case as Open
  // does (the exact name when there is such an entry), into `found`
  // (capacity `size`). False when there is none, or it does not fit.
  virtual bool FindName(const char* name, char* found, size_t size) = 0;

  // Gives the file `from` the name `to` in one step, replacing the entry
  // that `to` matches (ignoring case, as Create does; its name is kept),
  // so that `to` names either the old file or the new one, never neither;
  // the directory is then made durable. The file should not be open.
  virtual int Rename(const char* from, const char* to) = 0;
  // Removes the directory entry matching `name`; the directory is then
  // made durable.
  virtual int Remove(const char* name) = 0;
  // Cuts the file matching `name` (ignoring case) to its first `length`
  // bytes and makes the new length durable. The file should not be open.
  virtual int Truncate(const char* name, int64_t length) = 0;
};

}  // namespace regform
