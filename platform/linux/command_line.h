// The command line of every program of the register (regform, regcheck,
// regexport, regimport), read the GNU way:
//
//   NAME [OPTION]... [DIRECTORY]
//
// Long options only: --help, --version and the program's own (regcheck's
// --repair); a unique abbreviation is taken for the whole name; "--" ends the
// options, so that a directory whose name starts with "-" can be given. At
// most one operand, the directory that holds the database (the current one
// when none is given).
//
// --help prints the usage on standard output and exits 0; --version prints
// "NAME (regform) VERSION", then the copyright and the licence, and exits 0;
// anything else wrong prints what and the usage on standard error and exits
// 2. All of this happens before the program touches the terminal or a file.
#pragma once

#include <cstdint>
#include <string>

namespace regform {

constexpr int ExitUsage = 2;

// A long option of a program besides --help and --version.
struct ProgramOption {
  const char* name;         // without the dashes: "repair"
  const char* description;  // its line in --help
};

// What a program's --help says about it.
struct ProgramDescription {
  const char* name;                        // "regcheck"
  const char* operands;                    // after [OPTION]...: "[DIRECTORY]"
  const char* summary;                     // what the program does, in lines ending with \n
  const ProgramOption* options = nullptr;  // the program's own options
  int option_count = 0;
  const char* epilogue = nullptr;  // after the options (environment, exit status), or null
};

struct CommandLine {
  enum class Outcome { Run, Help, Version, Usage };
  Outcome outcome = Outcome::Run;
  uint32_t given = 0;               // bit i: the program's option i was given
  const char* directory = nullptr;  // null: the current directory
  std::string error;                // with Outcome::Usage: what is wrong

  bool Given(int option) const { return (given >> option & 1u) != 0; }
};

// Reads the arguments; prints and ends nothing.
CommandLine ParseCommandLine(const ProgramDescription& program, int argc, char** argv);

// The text of --help and of --version.
std::string HelpText(const ProgramDescription& program);
std::string VersionText(const ProgramDescription& program);

// Reads the arguments and answers --help, --version and a usage error,
// ending the program; returns only a command line to run.
CommandLine ReadCommandLine(const ProgramDescription& program, int argc, char** argv);

// A command line's directory as messages name it: "." for the current one,
// bytes that are no printable text escaped.
std::string ShownDirectory(const char* directory);

// Makes the command line's directory the current one; a directory that
// cannot be entered ends the program with a message and exit code 2.
void EnterDirectory(const ProgramDescription& program, const CommandLine& command_line);

}  // namespace regform
