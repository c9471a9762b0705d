// The lock file's content read from what a shared directory may hold: only
// lines of exactly the program's form are read as lines, an earlier
// version's mark as a change cut short, anything else as damaged, and no
// byte of it is ever shown. What a program writes reads back the same.
#include "platform/lock_file.h"

#include <gtest/gtest.h>

#include <string>

namespace regform {
namespace {

constexpr const char* Boot = "0123456789abcdef0123456789abcdef";
constexpr const char* OtherBoot = "fedcba9876543210fedcba9876543210";

std::string Line(const std::string& text) {
  std::string line = text;
  line.resize(LockLineLength - 1, ' ');
  return line + "\n";
}

std::string Count(const char* digits = "00000000000000a7") {
  return Line(std::string("regform lock changes ") + digits);
}

// The count line and `count` free lines.
std::string FreeLines(int count) {
  std::string content = Count();
  for (int i = 0; i < count; ++i) content += Line("");
  return content;
}

LockFileContent Parse(const std::string& content) {
  return ParseLockFile(reinterpret_cast<const uint8_t*>(content.data()), content.size());
}

TEST(LockFile, OnlyTheExactFormIsRead) {
  using Kind = LockFileContent::Kind;
  const std::string writer = Line(std::string("C       4711 ") + Boot + " regform");
  const struct {
    const char* what;
    std::string content;
    Kind kind;
  } cases[] = {
      {"empty", "", Kind::Empty},
      {"the count alone", Count(), Kind::Lines},
      {"a writer line", Count() + writer, Kind::Lines},
      {"a free line", Count() + Line(""), Kind::Lines},
      {"an earlier version's mark", "4711 regform\n", Kind::Lines},
      {"upper-case count", Count("00000000000000A7"), Kind::Damaged},
      {"a short line", Count() + "C 4711\n", Kind::Damaged},
      {"no line feed", Count().substr(0, LockLineLength - 1), Kind::Damaged},
      {"an unknown state", Count() + Line(std::string("X       4711 ") + Boot + " regform"),
       Kind::Damaged},
      {"a leading zero", Count() + Line(std::string("C      04711 ") + Boot + " regform"),
       Kind::Damaged},
      {"a short boot id", Count() + Line("C       4711 0123 regform"), Kind::Damaged},
      {"escapes in the name", Count() + Line(std::string("C       4711 ") + Boot + " \x1b[2J"),
       Kind::Damaged},
      {"as many lines as there is room for", FreeLines(LockWriterLines), Kind::Lines},
      {"too many lines", FreeLines(LockWriterLines + 1), Kind::Damaged},
      {"an earlier mark with escapes", "4711 \x1b]0;owned\x07\n", Kind::Damaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Parse(c.content).kind, c.kind);
  }
}

TEST(LockFile, WhatIsWrittenReadsBack) {
  WriterLine writer;
  writer.state = WriterLine::State::Idle;
  writer.pid = 2147483647;
  std::snprintf(writer.boot, sizeof writer.boot, "%s", Boot);
  std::snprintf(writer.program, sizeof writer.program, "%s", std::string(32, 'p').c_str());
  char text[2 * LockLineLength];
  FormatChangeLine(0xfedcba9876543210ull, text);
  FormatWriterLine(writer, text + LockLineLength);
  const LockFileContent content = ParseLockFile(reinterpret_cast<uint8_t*>(text), sizeof text);
  ASSERT_EQ(content.kind, LockFileContent::Kind::Lines);
  EXPECT_EQ(content.changes, 0xfedcba9876543210ull);
  ASSERT_EQ(content.line_count, 1);
  EXPECT_EQ(content.lines[0].state, WriterLine::State::Idle);
  EXPECT_EQ(content.lines[0].pid, 2147483647);
  EXPECT_STREQ(content.lines[0].program, writer.program);
  EXPECT_EQ(DescribeWriter(content.lines[0]), "process 2147483647 (" + std::string(32, 'p') + ")");

  // A name that could not be read back is not written: the line is free.
  for (const char* program : {"", "reg form", "r\x1b", "regform\n"}) {
    std::snprintf(writer.program, sizeof writer.program, "%s", program);
    FormatWriterLine(writer, text);
    EXPECT_EQ(std::string(text, LockLineLength), Line("")) << program;
  }
}

// Which lines left behind call for a check: a change in progress (C) of
// another process, any line of another boot, faults let stand (U), an
// earlier version's mark, a damaged file; not a line of this process, not
// an idle line of this boot, not a free one.
TEST(LockFile, ChangesCutShortAreFound) {
  const auto line = [](char state, int pid, const char* boot, const char* program = "regform") {
    return Line(std::string(1, state) + " " + std::string(10 - std::to_string(pid).size(), ' ') +
                std::to_string(pid) + " " + boot + " " + program);
  };
  const struct {
    const char* what;
    std::string content;
    bool found;
    bool unchecked_only;
    std::string who;
  } cases[] = {
      {"nothing", Count(), false, false, ""},
      {"idle of this boot", Count() + line('I', 12, Boot), false, false, ""},
      {"this process changing", Count() + line('C', 4711, Boot), false, false, ""},
      {"another changing", Count() + line('C', 12, Boot, "regimport"), true, false,
       "process 12 (regimport)"},
      {"idle of another boot", Count() + line('I', 12, OtherBoot), true, false,
       "process 12 (regform)"},
      {"faults let stand", Count() + line('U', 12, Boot), true, true, "process 12 (regform)"},
      {"let stand, then cut short", Count() + line('U', 12, Boot) + line('C', 13, Boot, "regcheck"),
       true, false, "process 12 (regform)"},
      {"an earlier version's mark", "99 regform\n", true, false, "process 99 (regform)"},
      {"damaged", "garbage", true, false, "an unknown program (its mark is damaged)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CutShort cut = FindCutShort(Parse(c.content), Boot, 4711);
    EXPECT_EQ(cut.found, c.found);
    EXPECT_EQ(cut.unchecked_only, c.unchecked_only);
    EXPECT_EQ(cut.who, c.who);
  }
}

}  // namespace
}  // namespace regform
