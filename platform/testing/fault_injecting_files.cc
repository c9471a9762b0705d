// The failing FileSystem wrapper for tests.
#include "platform/testing/fault_injecting_files.h"

namespace regform {

// Counting starts again from the next operation and the old fault record is cleared, so fault()
// shows fired as false until the new target is reached. An n of 0 means Strikes never fires.
void FaultInjectingFiles::FailAt(int64_t n, FaultKind kind, int error_number) {
  count_ = 0;
  fail_at_ = n;
  kind_ = kind;
  error_number_ = error_number;
  fault_ = InjectedFault{};
}

// Uses a fail target of 0, which Strikes treats as nothing to fail, so operations() still counts
// each call.
void FaultInjectingFiles::CountOnly() {
  FailAt(0, FaultKind::Error, 0);
}

bool FaultInjectingFiles::Strikes(FileOperation operation, FileHandle handle, int64_t offset,
                                  const char* name) {
  // Every counted call moves the count on, even after the fault fired, so only one call per FailAt
  // fails. With FailAt(3, ...), the calls Seek, Write, Read fail the Read.
  ++count_;
  if (fail_at_ == 0 || count_ != fail_at_) return false;
  fault_.fired = true;
  fault_.operation = operation;
  fault_.kind = kind_;
  const auto it = tracked_.find(handle);
  // A name passed in (a rename's source) comes first. Otherwise the name the handle was opened
  // with is used, or an empty name for a handle that is not tracked.
  fault_.name = name != nullptr ? name : it == tracked_.end() ? "" : it->second.name;
  fault_.offset = offset;
  return true;
}

void FaultInjectingFiles::Track(int result, const char* name, FileHandle* handle) {
  // Only a successful open is tracked, starting at position 0. Seek and Transfer then keep that
  // position up to date for the fault's offset.
  if (result == 0) tracked_[*handle] = Tracked{name, 0};
}

int FaultInjectingFiles::Create(const char* name, FileHandle* handle) {
  const int result = inner().Create(name, handle);
  Track(result, name, handle);
  return result;
}

int FaultInjectingFiles::Open(const char* name, FileHandle* handle) {
  const int result = inner().Open(name, handle);
  Track(result, name, handle);
  return result;
}

int FaultInjectingFiles::OpenReadOnly(const char* name, FileHandle* handle) {
  const int result = inner().OpenReadOnly(name, handle);
  Track(result, name, handle);
  return result;
}

int FaultInjectingFiles::Seek(FileHandle handle, int64_t offset) {
  // A failed seek never reaches the wrapped file system and leaves the tracked position as it was.
  if (Strikes(FileOperation::Seek, handle, offset)) return error_number_;
  const int result = inner().Seek(handle, offset);
  if (result == 0) tracked_[handle].position = offset;
  return result;
}

// A read or a write of size bytes at the file's position; move(wanted)
// passes it on to the wrapped file system.
template <typename Move>
size_t FaultInjectingFiles::Transfer(FileOperation operation, FileHandle handle, size_t size,
                                     int* error, Move move) {
  // Taken before the move, so the fault records where the transfer started.
  const int64_t position = tracked_[handle].position;
  size_t wanted = size;
  if (Strikes(operation, handle, position)) {
    if (kind_ == FaultKind::Error) {
      *error = error_number_;
      return 0;
    }
    // Half, rounded down: for 10 bytes, 5 move; for 1 byte, 0 move.
    wanted = size / 2;
  }
  const size_t moved = move(wanted);
  // Moves on by what really moved, also in a short transfer, so it stays in step with the wrapped
  // file's position.
  tracked_[handle].position += static_cast<int64_t>(moved);
  if (wanted != size) fault_.moved = static_cast<int64_t>(moved);
  return moved;
}

size_t FaultInjectingFiles::Read(FileHandle handle, void* buffer, size_t size, int* error) {
  return Transfer(FileOperation::Read, handle, size, error,
                  [&](size_t wanted) { return inner().Read(handle, buffer, wanted, error); });
}

size_t FaultInjectingFiles::Write(FileHandle handle, const void* buffer, size_t size, int* error) {
  return Transfer(FileOperation::Write, handle, size, error,
                  [&](size_t wanted) { return inner().Write(handle, buffer, wanted, error); });
}

int FaultInjectingFiles::Commit(FileHandle handle) {
  if (Strikes(FileOperation::Commit, handle, 0)) return error_number_;
  return inner().Commit(handle);
}

// The base's one-by-one commit, through this Commit, not the inner joint one.
void FaultInjectingFiles::CommitAll(const FileHandle* handles, int count, int* results) {
  FileSystem::CommitAll(handles, count, results);
}

int FaultInjectingFiles::Rename(const char* from, const char* to) {
  if (Strikes(FileOperation::Rename, NoFile, 0, from)) return error_number_;
  return inner().Rename(from, to);
}

int FaultInjectingFiles::Close(FileHandle handle) {
  // Closing is not counted, and the tracking is dropped even when the wrapped Close fails.
  tracked_.erase(handle);
  return inner().Close(handle);
}

}  // namespace regform
