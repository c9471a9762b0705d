// regimport: adds the records of a CSV file read from standard input to the
// register database in a directory (the current one by default; created
// when missing), each as F6 adds one (register/record_csv.h has the format).
// The whole file is checked first: one value that does not fit refuses it
// all, and nothing is added. Exit code: 0 done, 1 refused or failed, 2 a
// wrong command line, 3 the database in use by another program.
#include <csignal>
#include <cstdio>
#include <string>

#include "platform/linux/command_line.h"
#include "programs/import_undo.h"
#include "programs/tool_database.h"
#include "register/record_csv.h"

namespace regform {
namespace {

const ProgramDescription Program = {
    "regimport",
    "[DIRECTORY] < FILE.csv",
    "Add the records of a CSV file (RFC 4180, UTF-8, a header row of the form's field\n"
    "names, as regexport writes it) read from standard input to the register database\n"
    "in DIRECTORY (the current directory by default), each as F6 adds a record.\n"
    "The whole file is checked first; a value that does not fit its field refuses it\n"
    "all, and nothing is added.\n",
    nullptr,
    0,
    "Exit status: 0 done, 1 the file was refused or the database could not be\n"
    "written (or was left by a program that did not end cleanly), 2 the command\n"
    "line is wrong, 3 another program is using the database.\n",
};

RegisterDatabase database;

bool ReadAll(std::FILE* in, std::string& text) {
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, got);
  return !std::ferror(in);
}

int Run(int argc, char** argv) {
  const CommandLine command_line = ReadCommandLine(Program, argc, argv);
  EnterDirectory(Program, command_line);
  std::string text;
  if (!ReadAll(stdin, text)) {
    std::perror("regimport: cannot read standard input");
    return ExitFailed;
  }
  RegisterRecord checked;
  const std::string wrong = ReadCsvRecords(text, checked, nullptr);
  if (!wrong.empty()) {
    std::fprintf(stderr, "regimport: %s; nothing imported\n", wrong.c_str());
    return ExitFailed;
  }
  static bool creating = false;
  static UndoImportOnFatalError undo(database, creating);
  StartToolEngine(Program.name, &undo);
  if (const int failed =
          OpenToolDatabase(database, command_line.directory, OpenMode::CreateIfAbsent, &creating)) {
    return failed;
  }
  // From here the records go in as one whole: a file error on the way puts
  // the database back as it was (import_undo.h).
  undo.Begin();
  const long added = AddCsvRecords(database, text);
  CloseToolDatabase(database);
  std::printf("regimport: %ld %s added\n", added, added == 1 ? "record" : "records");
  return 0;
}

}  // namespace
}  // namespace regform

int main(int argc, char** argv) {
  // A write past the file-size limit (ulimit -f) must fail (EFBIG) and undo
  // the import with its message, not kill the program halfway.
  std::signal(SIGXFSZ, SIG_IGN);
  return regform::Run(argc, argv);
}
