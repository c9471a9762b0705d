// regimport: adds the records of a CSV file read from standard input to the
// register database in a directory (the current one by default; created
// when missing), each as F6 adds one (register/record_csv.h has the format).
// The whole file is checked first: one value that does not fit refuses it
// all, and nothing is added. --replace takes a character outside code page
// 437 as its nearest equivalent; --check checks the file and stops there.
// Exit code: 0 done, 1 refused or failed, 2 a wrong command line, 3 another
// program took the database the moment this one made it.
//
// Standard input is read twice, a window at a time, never held whole: once
// to check it, before the database is locked or any file is made, and once
// to add its records (RereadableInput: a regular file is read again, a pipe
// from a copy kept while it was checked). The records go in as
// AddCsvRecords adds them, in batches, the index files under bulk writes;
// the files are those of adding the rows one by one. An input that reads
// differently the second time (a file changed meanwhile) gives the import
// up and puts the database back, as a file error does.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/linux/command_line.h"
#include "platform/linux/rereadable_input.h"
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

// Standard input as the CSV reader takes it.
class StandardInput final : public CsvSource {
 public:
  explicit StandardInput(RereadableInput& input) : input_(input) {}
  size_t Read(char* buffer, size_t size) override { return input_.Read(buffer, size); }

 private:
  RereadableInput& input_;
};

// The first reading: every row checked and made into a record, which is
// dropped. A failure to read (or to keep a copy of) the input is said here;
// false then.
bool CheckInput(RereadableInput& input, OutsideCharacters outside, CsvReading& reading) {
  StandardInput source(input);
  CsvReader reader(source);
  CsvRecordReader records(reader, outside);
  RegisterRecord checked;
  while (records.Next(checked)) {
  }
  reading = records.reading();
  if (input.error() == 0) return true;
  std::fprintf(stderr, "regimport: cannot %s standard input: %s\n",
               input.keeping_failed() ? "keep a copy of" : "read", std::strerror(input.error()));
  return false;
}

// The second reading, into the database; a second reading that does not
// find what the first one checked gives the import up.
long AddInput(RereadableInput& input, OutsideCharacters outside, const CsvReading& checked,
              UndoImportOnFatalError& undo) {
  StandardInput source(input);
  CsvReader reader(source);
  CsvRecordReader records(reader, outside);
  const long added = AddCsvRecords(database, records);
  if (input.error() != 0) {
    undo.Abandon(std::string("cannot read standard input again: ") + std::strerror(input.error()));
  }
  if (!records.reading().error.empty() || added != checked.records) {
    undo.Abandon(
        "standard input changed after it was checked" +
        (records.reading().error.empty() ? std::string() : " (" + records.reading().error + ")"));
  }
  return added;
}

int Run(int argc, char** argv) {
  const CommandLine command_line = ReadCommandLine(Program, argc, argv);
  const bool replace = command_line.Given(ReplaceOption);
  const OutsideCharacters outside =
      replace ? OutsideCharacters::Nearest : OutsideCharacters::Refuse;
  EnterDirectory(Program, command_line);
  const bool check_only = command_line.Given(CheckOption);
  static RereadableInput input;
  if (const int error = input.Open(STDIN_FILENO, !check_only)) {
    std::fprintf(stderr, "regimport: cannot keep a copy of standard input: %s\n",
                 std::strerror(error));
    return ExitFailed;
  }
  CsvReading reading;
  if (!CheckInput(input, outside, reading)) return ExitFailed;
  if (!reading.error.empty()) {
    SayRefused(reading);
    return ExitFailed;
  }
  if (check_only) {
    SayDone(reading.records, reading, replace, true);
    return 0;
  }
  if (const int error = input.Rewind()) {
    std::fprintf(stderr, "regimport: cannot read standard input again: %s\n", std::strerror(error));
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
  const long added = AddInput(input, outside, reading, undo);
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
