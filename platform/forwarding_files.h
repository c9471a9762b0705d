// ForwardingFileSystem: a FileSystem that passes every call to another one.
// A decorator (a counting, logging or failing layer) derives from it and
// overrides only the calls it changes; the rest reach the inner file system
// unchanged.
#pragma once

#include "platform/files.h"

namespace regform {

// A derived layer overrides some of these calls; a call it leaves alone goes straight to the inner
// file system, with results and error outputs unchanged.
class ForwardingFileSystem : public FileSystem {
 public:
  // Only a reference is kept, so the inner file system must outlive this object.
  explicit ForwardingFileSystem(FileSystem& inner) : inner_(inner) {}

  int Create(const char* name, FileHandle* handle) override { return inner_.Create(name, handle); }
  int Open(const char* name, FileHandle* handle) override { return inner_.Open(name, handle); }
  int OpenReadOnly(const char* name, FileHandle* handle) override {
    return inner_.OpenReadOnly(name, handle);
  }
  int Seek(FileHandle handle, int64_t offset) override { return inner_.Seek(handle, offset); }
  size_t Read(FileHandle handle, void* buffer, size_t size, int* error) override {
    return inner_.Read(handle, buffer, size, error);
  }
  size_t Write(FileHandle handle, const void* buffer, size_t size, int* error) override {
    return inner_.Write(handle, buffer, size, error);
  }
  int64_t Length(FileHandle handle, int* error) override { return inner_.Length(handle, error); }
  int Commit(FileHandle handle) override { return inner_.Commit(handle); }
  // The whole batch goes to the inner CommitAll in one call. A derived class that overrides only
  // Commit therefore does not see handles committed through CommitAll.
  void CommitAll(const FileHandle* handles, int count, int* results) override {
    inner_.CommitAll(handles, count, results);
  }
  int BeginBulkWrites(FileHandle handle) override { return inner_.BeginBulkWrites(handle); }
  int EndBulkWrites(FileHandle handle) override { return inner_.EndBulkWrites(handle); }
  // The fill visitor and its context reach the inner file system untouched, so the inner file
  // system is what calls fill, not this layer.
  bool WriteInPlace(FileHandle handle, int64_t offset, size_t size, WriteVisitor fill,
                    void* context, int* error) override {
    return inner_.WriteInPlace(handle, offset, size, fill, context, error);
  }
  void Prefetch(FileHandle handle, int64_t offset, size_t size) override {
    inner_.Prefetch(handle, offset, size);
  }
  int Close(FileHandle handle) override { return inner_.Close(handle); }
  bool FindName(const char* name, char* found, size_t size) override {
    return inner_.FindName(name, found, size);
  }
  int Rename(const char* from, const char* to) override { return inner_.Rename(from, to); }
  int Remove(const char* name) override { return inner_.Remove(name); }
  int Truncate(const char* name, int64_t length) override { return inner_.Truncate(name, length); }

 protected:
  // A derived override uses this to reach the inner file system before or after its own work, for
  // example to count and then forward a Write.
  FileSystem& inner() { return inner_; }

 private:
  FileSystem& inner_;
};

}  // namespace regform
