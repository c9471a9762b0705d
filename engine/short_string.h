// ShortString: the program's only kind of string, a length byte followed by
// up to Capacity single-byte characters (code page 437), as kept in records,
// keys, messages and file names. Assignment cuts to the capacity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace regform {

template <size_t Capacity>
struct ShortString {
  static_assert(Capacity <= 255);
  uint8_t length = 0;
  uint8_t chars[Capacity] = {};

  void Assign(const uint8_t* text, size_t size) {
    length = static_cast<uint8_t>(size < Capacity ? size : Capacity);
    std::memmove(chars, text, length);
  }
  void Assign(const char* text) {
    Assign(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
  }
  // Capacity blanks.
  void Blank() {
    length = Capacity;
    std::memset(chars, ' ', Capacity);
  }
  std::string Str() const { return std::string(reinterpret_cast<const char*>(chars), length); }
  // The length byte and the characters, as the engine takes keys.
  uint8_t* Raw() { return &length; }
  const uint8_t* Raw() const { return &length; }
};

}  // namespace regform
