// regimport: adds the records of a CSV file read from standard input to the
// register database in a directory (the current one by default; created
// when missing), each as F6 adds one (register/record_csv.h has the format).
// The whole file is checked first: one value that does not fit refuses it
// all, and nothing is added. --replace takes a character outside code page
// 437 as its nearest equivalent; --check checks the file and stops there.
// Exit code: 0 done, 1 refused or failed, 2 a wrong command line, 3 the
// database in use by another program.
#include <csignal>
#include <cstdio>
#include <string>

#include "platform/linux/command_line.h"
#include "programs/import_undo.h"
#include "programs/tool_database.h"
#include "register/record_csv.h"

namespace regform {
namespace {

const ProgramOption Options[] = {
    {"replace", "take characters outside code page 437 as their nearest ones"},
    {"check", "check the whole file, then stop: nothing is added, no file made"},
};
constexpr int ReplaceOption = 0, CheckOption = 1;

const ProgramDescription Program = {
    "regimport",
    "[DIRECTORY] < FILE.csv",
    "Add the records of a CSV file (RFC 4180, UTF-8, a header row of the form's field\n"
    "names, as regexport writes it) read from standard input to the register database\n"
    "in DIRECTORY (the current directory by default), each as F6 adds a record.\n"
    "The whole file is checked first; a value that does not fit its field refuses it\n"
    "all, and nothing is added. Column names are matched ignoring case and blanks.\n",
    Options,
    2,
    "Exit status: 0 done, 1 the file was refused or the database could not be\n"
    "written (or was left by a program that did not end cleanly), 2 the command\n"
    "line is wrong, 3 another program took the database the moment this one made\n"
    "it. While another program has the database, regimport waits for it.\n",
};

RegisterDatabase database;

std::string Count(long count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The refusal of a file, with what --replace would do where it would help.
void SayRefused(const CsvReading& reading) {
  std::string hint;
  if (reading.has_nearest) {
    hint = reading.nearest.empty()  ? " (--replace would leave it out)"
           : reading.nearest == " " ? " (--replace would take it as a blank)"
                                    : " (--replace would take it as " + reading.nearest + ")";
  }
  std::fprintf(stderr, "regimport: %s%s; nothing imported\n", reading.error.c_str(), hint.c_str());
}

// What was done: the records added (or checked), the values --replace changed.
void SayDone(long records, const CsvReading& reading, bool replace, bool check) {
  std::string text = Count(records, "record", "records") + (check ? " checked" : " added");
  if (replace) {
    text += ", " + Count(reading.changed_values, "value", "values") + " changed by --replace";
  }
  if (check) text += "; nothing added (--check)";
  std::printf("regimport: %s\n", text.c_str());
}

bool ReadAll(std::FILE* in, std::string& text) {
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, got);
  return !std::ferror(in);
}

int Run(int argc, char** argv) {
  const CommandLine command_line = ReadCommandLine(Program, argc, argv);
  const bool replace = command_line.Given(ReplaceOption);
  const OutsideCharacters outside =
      replace ? OutsideCharacters::Nearest : OutsideCharacters::Refuse;
  EnterDirectory(Program, command_line);
  std::string text;
  if (!ReadAll(stdin, text)) {
    std::perror("regimport: cannot read standard input");
    return ExitFailed;
  }
  RegisterRecord checked;
  const CsvReading reading = ReadCsvRecords(text, outside, checked, nullptr);
  if (!reading.error.empty()) {
    SayRefused(reading);
    return ExitFailed;
  }
  if (command_line.Given(CheckOption)) {
    SayDone(reading.records, reading, replace, true);
    return 0;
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
  const long added = AddCsvRecords(database, text, outside);
  CloseToolDatabase(database);
  SayDone(added, reading, replace, false);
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
