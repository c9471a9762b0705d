// regexport: writes every record of the register database in a directory
// (the current one by default) to standard output as CSV, in ENTRY order
// (register/record_csv.h has the format). Exit code: 0 done, 1 the database
// cannot be opened or read or the output cannot be written, 2 a wrong
// command line, 3 the database in use by another program.
#include <cstdio>

#include "platform/linux/command_line.h"
#include "programs/tool_database.h"
#include "register/record_csv.h"

namespace regform {
namespace {

const ProgramDescription Program = {
    "regexport",
    "[DIRECTORY]",
    "Write every record of the register database in DIRECTORY (the current directory\n"
    "by default) to standard output as CSV (RFC 4180, UTF-8), in ENTRY order, with a\n"
    "header row of the form's field names.\n",
    nullptr,
    0,
    "Exit status: 0 done, 1 the database cannot be read or the output cannot be\n"
    "written, 2 the command line is wrong, 3 another program is using the database.\n",
};

RegisterDatabase database;

int Run(int argc, char** argv) {
  const CommandLine command_line = ReadCommandLine(Program, argc, argv);
  EnterDirectory(Program, command_line);
  StartToolEngine(Program.name);
  if (const int failed =
          OpenToolDatabase(database, command_line.directory, OpenMode::ExistingOnly)) {
    return failed;
  }
  const bool written = ExportRecords(database, [](const std::string& row) {
    return std::fwrite(row.data(), 1, row.size(), stdout) == row.size();
  });
  CloseToolDatabase(database);
  if (!written || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::perror("regexport: cannot write the output");
    return ExitFailed;
  }
  return 0;
}

}  // namespace
}  // namespace regform

int main(int argc, char** argv) {
  return regform::Run(argc, argv);
}
