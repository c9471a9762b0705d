// The command line every program reads: options, abbreviations, "--", the
// directory operand, the errors, and the texts of --help and --version.
#include "platform/linux/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/version.h"

namespace regform {
namespace {

const ProgramOption Options[] = {{"repair", "repair the faults"}, {"recheck", "check again"}};
const ProgramDescription Program = {"tool", "[DIRECTORY]",      "Does things.\n", Options,
                                    2,      "Exit status: 0.\n"};

// The directory of the result points into the arguments, which are kept
// until the next parse.
CommandLine Parse(const std::vector<std::string>& arguments) {
  // The static vector is what lets the returned directory pointer outlive this call. Reassigning
  // it on the next call replaces the strings, so each result is checked before the next Parse.
  static std::vector<std::string> kept;
  kept = arguments;
  // The program name goes first, as at argv[0] of a real main, so the options under test start at
  // index 1.
  kept.insert(kept.begin(), "tool");
  std::vector<char*> argv;
  for (std::string& argument : kept) argv.push_back(argument.data());
  // argv ends in a null pointer after its argc entries, as main receives it.
  argv.push_back(nullptr);
  // argc counts the program name but not the final null pointer.
  return ParseCommandLine(Program, int(kept.size()), argv.data());
}

TEST(CommandLineTest, OptionsOperandAndErrors) {
  using Outcome = CommandLine::Outcome;
  const struct {
    std::vector<std::string> arguments;
    Outcome outcome;
    std::string directory;  // "" for none
    // given is a bit set: 1 for --repair, 2 for --recheck, 3 for both, 0 for neither.
    // Abbreviations set the same bits, so "--rec" gives 2.
    uint32_t given;
    std::string error;
  } cases[] = {
      {{}, Outcome::Run, "", 0, ""},
      {{"db"}, Outcome::Run, "db", 0, ""},
      {{"--repair", "db"}, Outcome::Run, "db", 1, ""},
      {{"db", "--repair", "--recheck"}, Outcome::Run, "db", 3, ""},
      {{"--rep"}, Outcome::Run, "", 1, ""},
      {{"--rec"}, Outcome::Run, "", 2, ""},
      {{"--help"}, Outcome::Help, "", 0, ""},
      {{"--he"}, Outcome::Help, "", 0, ""},
      {{"--version", "--bogus"}, Outcome::Version, "", 0, ""},
      {{"db", "--v"}, Outcome::Version, "db", 0, ""},
      // After "--" everything is an operand, also a name with dashes.
      {{"--", "--help"}, Outcome::Run, "--help", 0, ""},
      {{"--repair", "--", "-db"}, Outcome::Run, "-db", 1, ""},
      {{"-"}, Outcome::Run, "-", 0, ""},
      {{"--re"}, Outcome::Usage, "", 0, "option '--re' is ambiguous"},
      {{"--bogus"}, Outcome::Usage, "", 0, "unrecognized option '--bogus'"},
      {{"--"}, Outcome::Run, "", 0, ""},
      {{"--help=x"}, Outcome::Usage, "", 0, "option '--help' doesn't allow an argument"},
      {{"--=x"}, Outcome::Usage, "", 0, "unrecognized option '--=x'"},
      {{"-h"}, Outcome::Usage, "", 0, "invalid option -- 'h'"},
      {{"a", "b"}, Outcome::Usage, "", 0, "extra operand 'b'"},
      {{"--", "a", "b"}, Outcome::Usage, "", 0, "extra operand 'b'"},
      {{"--bogus", "--help"}, Outcome::Usage, "", 0, "unrecognized option '--bogus'"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += " " + argument;
    // A failing row is named by its rebuilt command line, for example "tool --repair db".
    SCOPED_TRACE("tool" + shown);
    const CommandLine line = Parse(c.arguments);
    EXPECT_EQ(line.outcome, c.outcome);
    EXPECT_EQ(line.error, c.error);
    // For a usage error only the message is compared. The directory and given of such a result are
    // not checked.
    if (c.outcome == Outcome::Usage) continue;
    // directory is a char pointer that is null when there is no operand. It is mapped to "" so it
    // can be compared with the table.
    EXPECT_EQ(line.directory != nullptr ? line.directory : "", c.directory);
    EXPECT_EQ(line.given, c.given);
  }
}

TEST(CommandLineTest, HelpListsEveryOptionAndVersionIsTheProjectsWithItsLicence) {
  // The usage line is built from the operand. The program's own options come in their order in
  // Options, then --help and --version, all with descriptions in one column. The exit status text
  // and a pointer to the man page follow.
  EXPECT_EQ(HelpText(Program),
            "Usage: tool [OPTION]... [DIRECTORY]\n"
            "Does things.\n"
            "\n"
            "  --repair     repair the faults\n"
            "  --recheck    check again\n"
            "  --help       display this help and exit\n"
            "  --version    output version information and exit\n"
            "\n"
            "Exit status: 0.\n"
            "\n"
            "Full documentation: man tool\n");
  // The first line holds the program name, the project name in parentheses and RegformVersion.
  EXPECT_EQ(VersionText(Program),
            std::string("tool (regform) ") + RegformVersion +
                "\n"
                "Copyright (c) 2026 The regform developers\n"
                "License MIT <https://opensource.org/licenses/MIT>.\n"
                "This is free software: you are free to change and redistribute it.\n"
                "There is NO WARRANTY, to the extent permitted by law.\n");
  // This guards against an empty version, which would still satisfy the comparison above.
  EXPECT_STRNE(RegformVersion, "");
}

}  // namespace
}  // namespace regform
