// Text that came from outside the program (a CSV, the bytes of a file, a
// name on the command line) made safe to put into a message for a terminal,
// where a control character in it could clear the screen, move the cursor or
// write over what the message said. Printable characters stay as they are;
// every other byte is shown as \xNN (two hexadecimal digits), and a
// backslash as \x5c, so that nothing the text holds passes for an escape.
#pragma once

#include <string>
#include <string_view>

namespace regform {

// How bytes from 128 up are read.
enum class TextBytes {
  Utf8,        // well-formed UTF-8 of a printable character stays; a C1 control
               // (U+0080 to U+009F) and a byte that is not well-formed UTF-8 are escaped
  SingleByte,  // characters of one byte each (code page 437 in a record): all escaped
};

// `text` as it can be shown: printable ASCII and (for Utf8) printable
// characters beyond it kept, control characters (0 to 31, 127), malformed
// bytes and backslashes as escapes.
std::string Printable(std::string_view text, TextBytes bytes = TextBytes::Utf8);

}  // namespace regform
