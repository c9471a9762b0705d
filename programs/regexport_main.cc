// regexport: writes every record of the register database in a directory
// (the current one by default) to standard output as CSV, in ENTRY order
// (register/record_csv.h has the format), and their count on standard
// error. An export is whole or is not made: before the first byte is
// written the ENTRY index must lead to every live record of the data file
// once (entry_coverage.h); otherwise it is refused with what is wrong and
// how to rebuild the index. Exit code: 0 done, 1 the database cannot be
// opened or read, its ENTRY index does not cover it, or the output cannot
// be written, 2 a wrong command line. While another program changes the
// database, regexport waits for it.
#include <csignal>
#include <cstdio>

#include "platform/linux/command_line.h"
#include "programs/tool_database.h"
#include "register/entry_coverage.h"
#include "register/record_csv.h"

namespace regform {
namespace {

const ProgramDescription Program = {
    "regexport",
    "[DIRECTORY]",
    "Write every record of the register database in DIRECTORY (the current directory\n"
    "by default) to standard output as CSV (RFC 4180, UTF-8), in ENTRY order, with a\n"
    "header row of the form's field names, and their count to standard error.\n"
    "Nothing is written unless the ENTRY index names every record once.\n",
    nullptr,
    0,
    "Exit status: 0 done, 1 the database cannot be read (or does not match its\n"
    "ENTRY index, or was left by a program that did not end cleanly) or the output\n"
    "cannot be written, 2 the command line is wrong. While another program changes\n"
    "the database, regexport waits for it.\n",
};

RegisterDatabase database;

// An ENTRY index that does not lead to every record: nothing is written.
int RefuseUncovered(const EntryCoverage& coverage, const char* directory) {
  std::fprintf(stderr,
               "regexport: %s does not match %s in '%s': %s; rebuild it with regcheck --repair "
               "(or F10 F1 on ENTRY in regform), then try again. Nothing was exported.\n",
               EntryIndexFile.file_name, DataFileName, ShownDirectory(directory).c_str(),
               coverage.wrong.c_str());
  return ExitFailed;
}

int Run(int argc, char** argv) {
  const CommandLine command_line = ReadCommandLine(Program, argc, argv);
  EnterDirectory(Program, command_line);
  StartToolEngine(Program.name);
  if (const int failed = OpenToolDatabase(database, command_line.directory, OpenMode::ReadOnly)) {
    return failed;
  }
  const EntryCoverage coverage = CheckEntryCoverage(database);
  if (!coverage.Whole()) {
    CloseToolDatabase(database);
    return RefuseUncovered(coverage, command_line.directory);
  }
  const bool written = ExportRecords(database, [](std::string_view rows) {
    return std::fwrite(rows.data(), 1, rows.size(), stdout) == rows.size();
  });
  CloseToolDatabase(database);
  if (!written || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::perror("regexport: cannot write the output");
    return ExitFailed;
  }
  std::fprintf(stderr, "regexport: %ld %s exported\n", long(coverage.records),
               coverage.records == 1 ? "record" : "records");
  return 0;
}

}  // namespace
}  // namespace regform

int main(int argc, char** argv) {
  // Output past the file-size limit (ulimit -f) must fail (EFBIG) and be
  // reported, not kill the program and leave a short file without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  return regform::Run(argc, argv);
}
