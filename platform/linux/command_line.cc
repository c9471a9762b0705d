// Reading the command line. The parse is a pure function of the arguments;
// ReadCommandLine and EnterDirectory are the only parts that print, exit or
// change the current directory.
#include "platform/linux/command_line.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/version.h"
#include "platform/printable.h"

namespace regform {
namespace {

constexpr int HelpOption = -1, VersionOption = -2, NoOption = -3, Ambiguous = -4;

// The option whose name `given` is or abbreviates uniquely; an exact name
// wins over the names it abbreviates.
int FindOption(const ProgramDescription& program, const std::string& given) {
  int found = NoOption;
  int matches = 0;
  const auto consider = [&](const char* name, int option) {
    if (given == name) {
      found = option;
      matches = -1;  // exact: nothing else counts
    } else if (matches >= 0 && std::strncmp(name, given.c_str(), given.size()) == 0) {
      found = option;
      ++matches;
    }
  };
  consider("help", HelpOption);
  consider("version", VersionOption);
  for (int i = 0; i < program.option_count; ++i) consider(program.options[i].name, i);
  return matches > 1 ? Ambiguous : found;
}

CommandLine UsageError(std::string error) {
  CommandLine wrong;
  wrong.outcome = CommandLine::Outcome::Usage;
  wrong.error = std::move(error);
  return wrong;
}

// Applies one "--name" argument (the dashes taken off) to `line`; false with
// the usage error set when it is not an option of the program.
bool TakeLongOption(const ProgramDescription& program, const char* argument, CommandLine& line) {
  const char* equals = std::strchr(argument, '=');
  const std::string given(argument,
                          equals != nullptr ? size_t(equals - argument) : std::strlen(argument));
  const int option = given.empty() ? NoOption : FindOption(program, given);
  if (option == NoOption) {
    line = UsageError("unrecognized option '--" + std::string(argument) + "'");
  } else if (option == Ambiguous) {
    line = UsageError("option '--" + given + "' is ambiguous");
  } else if (equals != nullptr) {
    line = UsageError("option '--" + given + "' doesn't allow an argument");
  } else if (option == HelpOption || option == VersionOption) {
    // The first of --help and --version decides; later arguments are not read.
    line.outcome =
        option == HelpOption ? CommandLine::Outcome::Help : CommandLine::Outcome::Version;
  } else {
    line.given |= 1u << option;
  }
  return line.outcome == CommandLine::Outcome::Run;
}

// The error quotes the arguments as they were given: made printable here.
void PrintUsageError(const ProgramDescription& program, const std::string& error) {
  std::fprintf(stderr, "%s: %s\nUsage: %s [OPTION]... %s\nTry '%s --help' for more information.\n",
               program.name, Printable(error).c_str(), program.name, program.operands,
               program.name);
}

}  // namespace

CommandLine ParseCommandLine(const ProgramDescription& program, int argc, char** argv) {
  CommandLine line;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (!options_ended && std::strcmp(argument, "--") == 0) {
      options_ended = true;
    } else if (!options_ended && std::strncmp(argument, "--", 2) == 0) {
      if (!TakeLongOption(program, argument + 2, line)) return line;
    } else if (!options_ended && argument[0] == '-' && argument[1] != '\0') {
      return UsageError(std::string("invalid option -- '") + argument[1] + "'");
    } else if (line.directory != nullptr) {
      return UsageError(std::string("extra operand '") + argument + "'");
    } else {
      line.directory = argument;
    }
  }
  return line;
}

std::string HelpText(const ProgramDescription& program) {
  std::string text = std::string("Usage: ") + program.name + " [OPTION]... " + program.operands +
                     "\n" + program.summary + "\n";
  const auto option_line = [&text](const char* name, const char* description) {
    char line[200];
    std::snprintf(line, sizeof line, "  --%-10s %s\n", name, description);
    text += line;
  };
  for (int i = 0; i < program.option_count; ++i) {
    option_line(program.options[i].name, program.options[i].description);
  }
  option_line("help", "display this help and exit");
  option_line("version", "output version information and exit");
  if (program.epilogue != nullptr) text += std::string("\n") + program.epilogue;
  return text + "\nFull documentation: man " + program.name + "\n";
}

std::string VersionText(const ProgramDescription& program) {
  return std::string(program.name) + " (regform) " + RegformVersion + "\n" + RegformCopyright +
         "\nLicense " + RegformLicence + " <https://opensource.org/licenses/" + RegformLicence +
         ">.\nThis is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

CommandLine ReadCommandLine(const ProgramDescription& program, int argc, char** argv) {
  const CommandLine line = ParseCommandLine(program, argc, argv);
  switch (line.outcome) {
    case CommandLine::Outcome::Run:
      return line;
    case CommandLine::Outcome::Help:
      std::fputs(HelpText(program).c_str(), stdout);
      break;
    case CommandLine::Outcome::Version:
      std::fputs(VersionText(program).c_str(), stdout);
      break;
    case CommandLine::Outcome::Usage:
      PrintUsageError(program, line.error);
      std::exit(ExitUsage);
  }
  // Standard output may be a full disk or a closed pipe: that is a failure.
  std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1);
}

std::string ShownDirectory(const char* directory) {
  return Printable(directory != nullptr ? directory : ".");
}

void EnterDirectory(const ProgramDescription& program, const CommandLine& command_line) {
  if (command_line.directory == nullptr || ::chdir(command_line.directory) == 0) return;
  const int error = errno;
  std::fprintf(stderr, "%s: cannot use the directory '%s': %s\n", program.name,
               Printable(command_line.directory).c_str(), std::strerror(error));
  std::exit(ExitUsage);
}

}  // namespace regform
