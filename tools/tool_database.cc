#include "tools/tool_database.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/page_cache.h"
#include "form/database_files.h"
#include "platform/console.h"
#include "platform/linux/clock.h"
#include "platform/linux/files.h"
#include "platform/linux/heap.h"
#include "tools/database_check.h"

namespace regform {
namespace {

const char* tool_program = "";

// The engine's fatal report draws on a console nobody sees and waits for a
// key that comes at once; its beeps make no sound.
class NoKeyWait : public Keyboard {
 public:
  uint8_t ReadKey() override { return 13; }
};

class NoSound : public Speaker {
 public:
  void Tone(int) override {}
  void Delay(int) override {}
  void Silence() override {}
};

// The report's lines go to standard error, and the program ends as failed.
class ReportOnStandardError : public ProgramEnd {
 public:
  explicit ReportOnStandardError(const char* program) : program_(program) {}
  void LeaveNote(const std::string& line) override { notes_.push_back(line); }
  [[noreturn]] void Exit(int) override {
    std::fprintf(stderr, "%s: stopped by a file error:\n", program_);
    for (const std::string& note : notes_) std::fprintf(stderr, "  %s\n", note.c_str());
    std::exit(ExitFailed);
  }

 private:
  const char* program_;
  std::vector<std::string> notes_;
};

bool OpenExisting(FormApp& app) {
  OpenRecordFile(app.register_data, FileName(DataFileName).Raw(), FormRecordLength);
  for (const IndexFile& file : IndexFiles) {
    if (!LastOpOk()) return false;
    OpenKeyIndex(app.*file.index, FileName(file.file_name).Raw(), file.key_length, true);
  }
  return LastOpOk();
}

}  // namespace

void StartToolEngine(const char* program, FormApp& app) {
  static Console console;
  static NoKeyWait keyboard;
  static LinuxClock clock;
  static LinuxFileSystem files;
  static NoSound speaker;
  static LinuxHeap heap;
  static ReportOnStandardError program_end(program);
  static Platform platform{.console = &console,
                           .keyboard = &keyboard,
                           .clock = &clock,
                           .files = &files,
                           .speaker = &speaker,
                           .heap = &heap,
                           .program_end = &program_end};
  tool_program = program;
  app.platform = &platform;
  StartEngine(platform);
}

bool OpenToolDatabase(FormApp& app, const char* directory, bool create_missing) {
  bool opened = false;
  if (create_missing) {
    app.message_line.length = 0;
    OpenDataFile(app);
    OpenIndexFiles(app);
    opened = app.message_line.length == 0;
  } else {
    opened = OpenExisting(app);
  }
  if (!opened) {
    std::fprintf(stderr, "%s: cannot open%s the register database in '%s' (%s, %s, %s)\n",
                 tool_program, create_missing ? " or create" : "",
                 directory != nullptr ? directory : ".", DataFileName, IndexFiles[0].file_name,
                 IndexFiles[1].file_name);
  }
  return opened;
}

void CloseToolDatabase(FormApp& app) {
  FlushFormFiles(app);
  CloseIndexFiles(app);
  CloseDataFile(app);
}

}  // namespace regform
