#include "tools/tool_database.h"

#include <cstdio>
#include <cstdlib>

#include "engine/error_report.h"
#include "engine/page_cache.h"
#include "form/database_files.h"
#include "platform/linux/files.h"
#include "platform/linux/heap.h"
#include "tools/database_check.h"

namespace regform {
namespace {

const char* tool_program = "";

// A file error: the engine's error on standard error, and the program ends
// as failed.
class ReportOnStandardError : public FatalErrorHandler {
 public:
  void OnFatalError(uint16_t code, const uint8_t* name, RecordNumber n) override {
    char error[256];
    DescribeEngineError(code, name, n, error, sizeof error);
    std::fprintf(stderr, "%s: stopped by a file error: %s\n", tool_program, error);
    std::exit(ExitFailed);
  }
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
  static LinuxFileSystem files;
  static LinuxHeap heap;
  static ReportOnStandardError fatal_error;
  static Platform platform{.files = &files, .heap = &heap};  // no screen, keyboard or clock
  tool_program = program;
  app.platform = &platform;
  StartEngine(files, heap, fatal_error);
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
