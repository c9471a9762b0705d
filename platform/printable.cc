#include "platform/printable.h"

#include <cstdint>
#include <cstdio>

#include "platform/cp437.h"
#include "platform/cp437_nearest.h"

namespace regform {
namespace {

// How many bytes at the start of `text` (not empty) are shown as they are: 0
// when its first byte has to be escaped.
size_t KeptBytes(std::string_view text, TextBytes bytes) {
  const auto first = static_cast<uint8_t>(text[0]);
  if (first < 0x80) return !IsControlCharacter(first) && first != '\\' ? 1 : 0;
  if (bytes == TextBytes::SingleByte) return 0;
  char32_t ch = 0;
  const size_t taken = DecodeUtf8(text.data(), text.size(), &ch);
  return taken > 0 && !IsControlCharacter(ch) ? taken : 0;  // a C1 control or malformed: 0
}

}  // namespace

std::string Printable(std::string_view text, TextBytes bytes) {
  std::string shown;
  while (!text.empty()) {
    size_t kept = KeptBytes(text, bytes);
    if (kept > 0) {
      shown.append(text.substr(0, kept));
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<uint8_t>(text[0]));
      shown += escaped;
      kept = 1;
    }
    text.remove_prefix(kept);
  }
  return shown;
}

}  // namespace regform
