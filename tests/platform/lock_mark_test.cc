// The lock file's mark read from what a shared directory may hold: exactly
// "PID PROGRAM\n" is a mark; anything else is a damaged one, named without
// a byte of it.
#include "platform/lock_mark.h"

#include <gtest/gtest.h>

#include <string>

namespace regform {
namespace {

LockMark Parse(const std::string& content) {
  return ParseLockMark(reinterpret_cast<const uint8_t*>(content.data()), content.size());
}

TEST(LockMark, OnlyTheExactFormIsAMark) {
  const struct {
    std::string content;
    std::string described;  // "!": damaged
  } cases[] = {
      {"", ""},
      {"4711 regform\n", "process 4711 (regform)"},
      {"2147483647 regcheck\n", "process 2147483647 (regcheck)"},
      {"1 a.b_c-D9\n", "process 1 (a.b_c-D9)"},
      {"4711 " + std::string(32, 'x') + "\n", "process 4711 (" + std::string(32, 'x') + ")"},
      // Damaged: every other shape.
      {"4711 regform", "!"},                         // no line feed
      {"4711 regform\n\n", "!"},                     // something after it
      {"4711  regform\n", "!"},                      // two blanks
      {"4711 reg form\n", "!"},                      // a blank in the name
      {"4711 \n", "!"},                              // no name
      {"regform\n", "!"},                            // no number
      {"0 regform\n", "!"},                          // no process 0
      {"04711 regform\n", "!"},                      // a leading zero
      {"-4711 regform\n", "!"},                      // a sign
      {"2147483648 regform\n", "!"},                 // past the largest pid
      {"99999999999999999999 regform\n", "!"},       // far past it
      {"4711 " + std::string(33, 'x') + "\n", "!"},  // a name too long
      {"4711 \x1b]0;owned\x07\x1b[2J\n", "!"},       // escape sequences
      {"4711 r\xc3\xa9gform\n", "!"},                // not plain ASCII
      {std::string("4711 reg\0form\n", 14), "!"},    // a zero byte
      {"garbage", "!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    const LockMark mark = Parse(c.content);
    const std::string described = DescribeLockMark(mark);
    if (c.described == "!") {
      EXPECT_EQ(mark.kind, LockMark::Kind::Damaged);
      EXPECT_EQ(described, "an unknown program (its mark is damaged)");
    } else {
      EXPECT_EQ(mark.kind, c.content.empty() ? LockMark::Kind::None : LockMark::Kind::Valid);
      EXPECT_EQ(described, c.described);
    }
  }
}

// What a writer writes is read back as the same mark; a name that could not
// be read back is not written.
TEST(LockMark, AWrittenMarkReadsBackAndOnlyPlainNamesAreWritten) {
  char text[MarkCapacity];
  const size_t length = FormatLockMark(4711, "regimport", text);
  ASSERT_EQ(std::string(text, length), "4711 regimport\n");
  const LockMark mark = ParseLockMark(reinterpret_cast<const uint8_t*>(text), length);
  EXPECT_EQ(mark.kind, LockMark::Kind::Valid);
  EXPECT_EQ(mark.pid, 4711);
  EXPECT_STREQ(mark.program, "regimport");
  const size_t longest = FormatLockMark(2147483647, std::string(32, 'p').c_str(), text);
  EXPECT_EQ(longest, MarkCapacity);
  for (const char* program : {"", "reg form", "r\x1b", "regform\n"}) {
    EXPECT_EQ(FormatLockMark(4711, program, text), 0u) << program;
  }
  EXPECT_EQ(FormatLockMark(4711, std::string(33, 'p').c_str(), text), 0u);
  EXPECT_EQ(FormatLockMark(0, "regform", text), 0u);
}

}  // namespace
}  // namespace regform
