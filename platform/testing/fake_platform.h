// In-memory fakes of every platform service, for tests. FakePlatform owns one
// of each and hands out a Platform that points at them.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace regform {

// Keys queued by the test. When the queue runs dry ReadKey returns Esc (27)
// and counts the underrun, so a test that forgot a key ends instead of hanging.
// KeyWaiting tells whether keys are queued.
class FakeKeyboard : public Keyboard {
 public:
  uint8_t ReadKey() override;
  bool KeyWaiting() override { return !keys_.empty(); }
  void Push(uint8_t code) { keys_.push_back(code); }
  void PushExtended(uint8_t scan_code) { keys_.push_back(0), keys_.push_back(scan_code); }
  void PushText(const std::string& text);
  size_t Pending() const { return keys_.size(); }
  int underruns = 0;
  // Called before each key is read (for example to inspect the screen).
  std::function<void()> before_read;

 private:
  std::deque<uint8_t> keys_;
};

class FakeClock : public Clock {
 public:
  TimeOfDay Now() override { return time; }
  CalendarDate Today() override { return date; }
  TimeOfDay time{9, 5, 30, 7};
  CalendarDate date{1994, 11, 3};
};

class FakeSpeaker : public Speaker {
 public:
  void Tone(int hertz) override { events.push_back("tone " + std::to_string(hertz)); }
  void Delay(int ms) override { events.push_back("delay " + std::to_string(ms)); }
  void Silence() override { events.push_back("silence"); }
  std::vector<std::string> events;
};

class FakeHeap : public Heap {
 public:
  ~FakeHeap() override;
  uint64_t TotalFree() override { return total_free; }
  void* Allocate(size_t size) override;
  uint64_t total_free = 640 * 1024;

 private:
  std::vector<void*> blocks_;
};

// Thrown by FakeProgramEnd::Exit so that a test can catch the stop.
struct ProgramStopped {
  int code;
};

class FakeProgramEnd : public ProgramEnd {
 public:
  void LeaveNote(const std::string& line) override { notes.push_back(line); }
  [[noreturn]] void Exit(int code) override;
  std::vector<std::string> notes;
  bool stopped = false;
  int exit_code = -1;
};

// A printer in memory. It can fail to open, fail a line, not take a
// finished printout, or wait at a line of a printout: then it asks its
// watch up to wait_rounds times and fails the line when the watch gives up
// or when the rounds run out (its time limit).
class FakePrinter : public Printer {
 public:
  bool Open() override;
  bool IsOpen() const override { return open_; }
  bool WriteLine(const uint8_t* text, size_t length) override;
  bool FinishPrintout() override;
  void SetWatch(PrintWatch* watch) override { watch_ = watch; }
  bool can_open = true;  // what the next Open does
  int open_attempts = 0;
  int lines_before_failure = -1;  // lines that succeed before WriteLine fails; -1: never fails
  bool finish_ok = true;          // what the next FinishPrintout says
  std::vector<uint8_t> output;    // every byte that went out, CR LF included
  std::vector<size_t> finished;   // the size of output at each FinishPrintout
  int wait_at_line = -1;          // line of a printout (0 the first) that waits; -1: none
  int wait_rounds = 100;
  std::function<void(int round)> while_waiting;  // called before each round of a wait
  int given_up = 0, timed_out = 0;               // waits that ended so
  bool watched() const { return watch_ != nullptr; }

 private:
  bool Wait();
  bool open_ = false;
  int line_in_printout_ = 0;
  PrintWatch* watch_ = nullptr;
};

// Files in memory, with DOS-like case-blind names (a name finds the file of
// exactly that name when there is one, as on Linux). Tests can make a create or
// open fail for a name, cap a file's size (writes beyond fail short), and read
// or plant file contents directly.
class FakeFileSystem : public FileSystem {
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
  // Handles still open on either file are not followed through a rename.
  int Rename(const char* from, const char* to) override;
  int Remove(const char* name) override;
  int Truncate(const char* name, int64_t length) override;
  bool FindName(const char* name, char* found, size_t size) override;

  bool Exists(const std::string& name) const;
  std::vector<uint8_t>& Contents(const std::string& name);  // creates an empty file if missing
  // The file of exactly this name, made empty if missing, also beside one
  // whose name differs only in case (two spellings, two files).
  std::vector<uint8_t>& ContentsExactly(const std::string& name);
  std::vector<std::string> Names() const;
  int OpenHandles() const;

  std::map<std::string, int> create_error;  // name (any case) -> errno for Create
  std::map<std::string, int> open_error;    // name (any case) -> errno for Open
  std::map<std::string, int> rename_error;  // source name (any case) -> errno for Rename
  int64_t max_file_size = -1;               // -1: no limit; writes past it are short
  int commits = 0;
  // The stored name of each file committed, in the order of the commits.
  std::vector<std::string> commit_log;

 private:
  struct OpenFile {
    std::string name;
    int64_t position = 0;
    bool writable = true;
  };
  // The stored name matching exactly, or else the first matching case-blind,
  // or "".
  std::string Find(const std::string& name) const;
  OpenFile* Get(FileHandle handle);
  std::map<std::string, std::vector<uint8_t>> files_;
  std::map<FileHandle, OpenFile> open_;
  FileHandle next_handle_ = 3;
};

// The database's guard for a form that shares its database, driven by the
// test: it records what the form asks of it, and a Take can find the
// database changed by others, a program cut short, or held by another
// program for a number of notices of the wait.
class FakeDatabaseGuard : public DatabaseGuard {
 public:
  LockOutcome Take(LockMode mode, LockWait* wait) override;
  bool changed() const override { return changed_; }
  const CutShort& cut_short() const override { return cut_short_; }
  int BeginChanges() override;
  int EndChanges(bool changed) override;
  int ClearCutShort() override;
  int KeepUnchecked() override;
  LockOutcome CoverDataFile() override { return LockOutcome::Taken; }
  void Give() override;

  // What the next Take finds: others' changes (then forgotten), what
  // programs that are gone left (until cleared or kept), and notices of a
  // wait for the holder before it is taken.
  bool changed_by_others = false;
  CutShort left_behind;
  int held_by_another = 0;
  bool fails = false;  // every Take fails
  // Every request, in order: "take shared", "take exclusive", "given up",
  // "failed", "begin", "end changed", "end unchanged", "clear", "keep",
  // "give".
  std::vector<std::string> events;
  bool held = false;
  // The line 25 shown at each notice of a wait, through this callback.
  std::function<void()> at_notice;

 private:
  bool changed_ = false;
  CutShort cut_short_;
};

class FakePlatform {
 public:
  FakePlatform();
  Platform& Get() { return platform_; }

  Console console;
  FakeKeyboard keyboard;
  FakeClock clock;
  FakeFileSystem files;
  FakePrinter printer;
  FakeSpeaker speaker;
  FakeHeap heap;
  FakeProgramEnd program_end;

 private:
  Platform platform_;
};

// The screen text of one line (columns 1..80) of the console, as bytes.
std::string ScreenLine(const Console& console, int line);

}  // namespace regform
