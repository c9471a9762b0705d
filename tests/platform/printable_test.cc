// Outside text made printable for a message: control characters and
// malformed bytes escaped, printable characters kept.
#include "platform/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace regform {
namespace {

using namespace std::string_literals;

TEST(Printable, ControlCharactersAndMalformedBytesAreEscaped) {
  const struct {
    std::string text, utf8, single_byte;
  } cases[] = {
      {"", "", ""},
      {"Quiet Harbor, 'No. 7' ~", "Quiet Harbor, 'No. 7' ~", "Quiet Harbor, 'No. 7' ~"},
      {"\x1b[2Jx", "\\x1b[2Jx", "\\x1b[2Jx"},
      {"title\rbogus\n", "title\\x0dbogus\\x0a", "title\\x0dbogus\\x0a"},
      {"a\0b\x7f"s, "a\\x00b\\x7f", "a\\x00b\\x7f"},
      // A backslash too, so that text cannot pass for an escape.
      {"C:\\x1b", "C:\\x5cx1b", "C:\\x5cx1b"},
      // Printable UTF-8 is kept; a C1 control (the CSI U+009B), a stray
      // byte and a cut sequence are not.
      {"Bjørnvik ☺ €", "Bjørnvik ☺ €", "Bj\\xc3\\xb8rnvik \\xe2\\x98\\xba \\xe2\\x82\\xac"},
      {"\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J", "\\xc2\\x9b2J"},
      {"Caf\x82 \x9b\xe2\x82", "Caf\\x82 \\x9b\\xe2\\x82", "Caf\\x82 \\x9b\\xe2\\x82"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Printable(c.text), c.utf8) << c.utf8;
    EXPECT_EQ(Printable(c.text, TextBytes::SingleByte), c.single_byte) << c.utf8;
  }
}

}  // namespace
}  // namespace regform
