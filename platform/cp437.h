// Code page 437, the PC character set, and Unicode: every one of the 256
// codes has its own Unicode character (0-31 the PC's graphic glyphs such as
// ☺ ♥ ►, 127 ⌂, 176-223 the shades and box drawing), so the screen shows
// exactly the PC's characters and typed text comes back as PC codes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace regform {

// The Unicode character shown for a code (0 is U+0000; a display shows it
// blank).
char32_t Cp437ToUnicode(uint8_t code);
// The code of a Unicode character; false when code page 437 has none.
bool UnicodeToCp437(char32_t ch, uint8_t* code);
// The code's character as a NUL-terminated UTF-8 string ("" for code 0).
const char* Cp437ToUtf8(uint8_t code);
// Writes `ch` (at most U+10FFFF, no surrogate) as UTF-8 into `out`, which
// has room for 4 bytes; returns the number of bytes written.
constexpr size_t EncodeUtf8(char32_t ch, char* out) {
  if (ch < 0x80) {
    out[0] = char(ch);
    return 1;
  }
  const size_t extra = ch < 0x800 ? 1 : ch < 0x10000 ? 2 : 3;
  const unsigned lead = extra == 1 ? 0xC0 : extra == 2 ? 0xE0 : 0xF0;
  out[0] = char(lead | (ch >> (6 * extra)));
  for (size_t i = 1; i <= extra; ++i) out[i] = char(0x80 | ((ch >> (6 * (extra - i))) & 0x3F));
  return extra + 1;
}
// The first character of UTF-8 text of `size` bytes (at least 1) into *ch;
// returns the bytes it takes, or 0 for a malformed sequence (a stray or
// missing continuation byte, an overlong form, a surrogate, beyond U+10FFFF).
size_t DecodeUtf8(const char* text, size_t size, char32_t* ch);

}  // namespace regform
