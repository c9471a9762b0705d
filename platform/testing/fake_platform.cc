// The in-memory fakes of the platform services.
#include "platform/testing/fake_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace regform {
namespace {

// Folds only ASCII capitals; every other byte must match exactly, and the lengths must agree.
bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The errno planted for a name in one of the failure tables, or 0.
int PlantedError(const std::map<std::string, int>& table, const std::string& name) {
  // When several keys match case-blind, the first in the map's sorted order wins.
  for (const auto& [key, error] : table) {
    if (SameNameIgnoringCase(key, name)) return error;
  }
  return 0;
}

}  // namespace

// --- Keyboard ---------------------------------------------------------------

uint8_t FakeKeyboard::ReadKey() {
  if (before_read) before_read();
  if (keys_.empty()) {
    // Running out of keys never blocks: the underrun is counted and 27 (ASCII escape) comes back
    // instead.
    ++underruns;
    return 27;
  }
  const uint8_t code = keys_.front();
  keys_.pop_front();
  return code;
}

void FakeKeyboard::PushText(const std::string& text) {
  for (char c : text) keys_.push_back(static_cast<uint8_t>(c));
}

// --- Heap -------------------------------------------------------------------

FakeHeap::~FakeHeap() {
  for (void* block : blocks_) std::free(block);
}

void* FakeHeap::Allocate(size_t size) {
  // Blocks are zero-filled and kept until the heap is destroyed; size 0 still allocates one byte.
  // total_free drops but stops at 0: 100 free, then 150 asked, leaves 0.
  void* block = std::calloc(1, size == 0 ? 1 : size);
  blocks_.push_back(block);
  total_free = total_free > size ? total_free - size : 0;
  return block;
}

// --- Program end ------------------------------------------------------------

void FakeProgramEnd::Exit(int code) {
  // The throw carries the code, so a test catching ProgramStopped sees the stop instead of the
  // process ending.
  stopped = true;
  exit_code = code;
  throw ProgramStopped{code};
}

// --- Printer ----------------------------------------------------------------

bool FakePrinter::Open() {
  ++open_attempts;
  // Once open the printer stays open; clearing can_open later does not close it.
  if (can_open) open_ = true;
  return open_;
}

bool FakePrinter::WriteLine(const uint8_t* text, size_t length) {
  if (!open_) return false;
  // wait_at_line is the zero-based index of the line within the current printout, compared before
  // the count is raised.
  const bool waits = line_in_printout_ == wait_at_line;
  ++line_in_printout_;
  // lines_before_failure counts down to a failure at 0; a negative value is never decreased, so it
  // never fails. A failed line resets the printout's line count and adds nothing to output.
  if (lines_before_failure == 0 || (waits && !Wait())) {
    line_in_printout_ = 0;
    return false;
  }
  if (lines_before_failure > 0) --lines_before_failure;
  output.insert(output.end(), text, text + length);
  output.push_back('\r');
  output.push_back('\n');
  return true;
}

bool FakePrinter::FinishPrintout() {
  line_in_printout_ = 0;
  // finished records the output's length at each finish, even when finish_ok makes it fail.
  finished.push_back(output.size());
  return finish_ok;
}

bool FakePrinter::Wait() {
  // Wait never succeeds: it ends when the watch gives up, or after wait_rounds rounds as a
  // timeout, and either way fails the line.
  for (int round = 0; round < wait_rounds; ++round) {
    if (while_waiting) while_waiting(round);
    if (watch_ != nullptr && watch_->GiveUp()) {
      ++given_up;
      return false;
    }
  }
  ++timed_out;
  return false;
}

// --- File system ------------------------------------------------------------

std::string FakeFileSystem::Find(const std::string& name) const {
  // An exact name wins; otherwise the first case-blind match in the map's sorted order.
  if (files_.count(name) != 0) return name;
  for (const auto& [stored, contents] : files_) {
    if (SameNameIgnoringCase(stored, name)) return stored;
  }
  return "";
}

bool FakeFileSystem::FindName(const char* name, char* found, size_t size) {
  const std::string stored = Find(name);
  if (stored.empty() || stored.size() >= size) return false;
  std::memcpy(found, stored.c_str(), stored.size() + 1);
  return true;
}

FakeFileSystem::OpenFile* FakeFileSystem::Get(FileHandle handle) {
  auto it = open_.find(handle);
  return it == open_.end() ? nullptr : &it->second;
}

int FakeFileSystem::Create(const char* name, FileHandle* handle) {
  *handle = NoFile;
  if (const int error = PlantedError(create_error, name)) return error;
  // An existing entry is reused under its stored spelling and emptied; only a new file takes the
  // name as given.
  std::string stored = Find(name);
  if (stored.empty()) stored = name;
  files_[stored].clear();
  *handle = next_handle_++;
  open_[*handle] = OpenFile{stored, 0, true};
  return 0;
}

int FakeFileSystem::Open(const char* name, FileHandle* handle) {
  *handle = NoFile;
  if (const int error = PlantedError(open_error, name)) return error;
  const std::string stored = Find(name);
  if (stored.empty()) return ENOENT;
  *handle = next_handle_++;
  open_[*handle] = OpenFile{stored, 0, true};
  return 0;
}

int FakeFileSystem::OpenReadOnly(const char* name, FileHandle* handle) {
  const int error = Open(name, handle);
  // A read-only handle makes every Write on it fail with EBADF.
  if (error == 0) open_[*handle].writable = false;
  return error;
}

int FakeFileSystem::Seek(FileHandle handle, int64_t offset) {
  OpenFile* file = Get(handle);
  if (file == nullptr) return EBADF;
  // Seeking past the end is allowed: Read there gives 0 bytes, and Write fills the gap with zeros.
  if (offset < 0) return EINVAL;
  file->position = offset;
  return 0;
}

size_t FakeFileSystem::Read(FileHandle handle, void* buffer, size_t size, int* error) {
  *error = 0;
  OpenFile* file = Get(handle);
  if (file == nullptr) {
    *error = EBADF;
    return 0;
  }
  const std::vector<uint8_t>& data = files_[file->name];
  const int64_t available = std::max<int64_t>(0, int64_t(data.size()) - file->position);
  const size_t moved = std::min<size_t>(size, size_t(available));
  if (moved > 0) std::memcpy(buffer, data.data() + file->position, moved);
  file->position += int64_t(moved);
  return moved;
}

size_t FakeFileSystem::Write(FileHandle handle, const void* buffer, size_t size, int* error) {
  *error = 0;
  OpenFile* file = Get(handle);
  if (file == nullptr || !file->writable) {
    *error = EBADF;
    return 0;
  }
  size_t moved = size;
  // A negative max_file_size means no limit. With a limit of 10 and position 8, writing 5 bytes
  // stores 2 and reports ENOSPC.
  if (max_file_size >= 0) {
    const int64_t room = std::max<int64_t>(0, max_file_size - file->position);
    moved = std::min<size_t>(size, size_t(room));
  }
  std::vector<uint8_t>& data = files_[file->name];
  if (moved > 0) {
    const size_t end = size_t(file->position) + moved;
    if (data.size() < end) data.resize(end, 0);
    std::memcpy(data.data() + file->position, buffer, moved);
  }
  file->position += int64_t(moved);
  if (moved < size) *error = ENOSPC;
  return moved;
}

int64_t FakeFileSystem::Length(FileHandle handle, int* error) {
  *error = 0;
  OpenFile* file = Get(handle);
  if (file == nullptr) {
    *error = EBADF;
    return -1;
  }
  return int64_t(files_[file->name].size());
}

int FakeFileSystem::Commit(FileHandle handle) {
  const OpenFile* file = Get(handle);
  if (file == nullptr) return EBADF;
  // Contents are already in memory; a commit is only counted and its file name logged.
  ++commits;
  commit_log.push_back(file->name);
  return 0;
}

int FakeFileSystem::Close(FileHandle handle) {
  if (open_.erase(handle) == 0) return EBADF;
  return 0;
}

bool FakeFileSystem::Exists(const std::string& name) const {
  return !Find(name).empty();
}

std::vector<uint8_t>& FakeFileSystem::Contents(const std::string& name) {
  const std::string stored = Find(name);
  // With no match, the entry is made under the name as given.
  return files_[stored.empty() ? name : stored];
}

std::vector<uint8_t>& FakeFileSystem::ContentsExactly(const std::string& name) {
  return files_[name];
}

int FakeFileSystem::Rename(const char* from, const char* to) {
  if (const int error = PlantedError(rename_error, from)) return error;
  const std::string source = Find(from);
  if (source.empty()) return ENOENT;
  std::string target = Find(to);
  if (target.empty()) target = to;
  // A name differing only in case finds the source itself, so renaming "a.dat" to "A.DAT" keeps
  // the stored spelling.
  if (target == source) return 0;
  files_[target] = std::move(files_[source]);
  files_.erase(source);
  return 0;
}

int FakeFileSystem::Remove(const char* name) {
  const std::string stored = Find(name);
  if (stored.empty()) return ENOENT;
  files_.erase(stored);
  return 0;
}

int FakeFileSystem::Truncate(const char* name, int64_t length) {
  const std::string stored = Find(name);
  if (stored.empty()) return ENOENT;
  if (length < 0) return EINVAL;
  files_[stored].resize(size_t(length), 0);
  return 0;
}

std::vector<std::string> FakeFileSystem::Names() const {
  std::vector<std::string> names;
  for (const auto& [stored, contents] : files_) names.push_back(stored);
  return names;
}

int FakeFileSystem::OpenHandles() const {
  return int(open_.size());
}

// --- Platform ---------------------------------------------------------------

FakePlatform::FakePlatform() {
  platform_.console = &console;
  platform_.keyboard = &keyboard;
  platform_.clock = &clock;
  platform_.files = &files;
  platform_.printer = &printer;
  platform_.speaker = &speaker;
  platform_.heap = &heap;
  platform_.program_end = &program_end;
  platform_.display = nullptr;
}

std::string ScreenLine(const Console& console, int line) {
  std::string text(ScreenColumns, ' ');
  for (int column = 1; column <= ScreenColumns; ++column) {
    // Columns run from 1, and each cell gives its character byte as it is.
    text[column - 1] = static_cast<char>(console.At(column, line).ch);
  }
  return text;
}

LockOutcome FakeDatabaseGuard::Take(LockMode mode, LockWait* wait) {
  // Each unit of held_by_another is one notice to the waiter. Without a waiter the take fails with
  // InUse and the count stays; a wait that gives up clears the count.
  for (; held_by_another > 0; --held_by_another) {
    if (wait == nullptr) return LockOutcome::InUse;
    const bool giving_up = wait->StillWaiting("process 4711 (regform)");
    // The hook runs after each notice, also on the round that gives up.
    if (at_notice) at_notice();
    if (giving_up) {
      events.push_back("given up");
      held_by_another = 0;
      return LockOutcome::GivenUp;
    }
  }
  // A planted failure is reached only once another's hold has been waited out.
  if (fails) {
    events.push_back("failed");
    return LockOutcome::Failed;
  }
  events.push_back(mode == LockMode::Shared ? "take shared" : "take exclusive");
  held = true;
  // The change by others and the cut-short finding are taken at the take; changed_by_others is
  // cleared so only one take reports it.
  changed_ = changed_by_others;
  changed_by_others = false;
  cut_short_ = left_behind;
  return LockOutcome::Taken;
}

int FakeDatabaseGuard::BeginChanges() {
  events.push_back("begin");
  return 0;
}

int FakeDatabaseGuard::EndChanges(bool changed) {
  events.push_back(changed ? "end changed" : "end unchanged");
  return 0;
}

int FakeDatabaseGuard::ClearCutShort() {
  events.push_back("clear");
  left_behind = CutShort{};
  return 0;
}

int FakeDatabaseGuard::KeepUnchecked() {
  events.push_back("keep");
  left_behind.unchecked_only = true;
  return 0;
}

void FakeDatabaseGuard::Give() {
  // Only a held guard logs a give, so a second Give adds no event.
  if (held) events.push_back("give");
  held = false;
}

}  // namespace regform
