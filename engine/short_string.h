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
  // The length byte and the characters, as the engine takes keys: the
  // object's own bytes, which are exactly those.
  uint8_t* Raw() { return reinterpret_cast<uint8_t*>(this); }
  const uint8_t* Raw() const { return reinterpret_cast<const uint8_t*>(this); }
};

static_assert(sizeof(ShortString<2>) == 3 && sizeof(ShortString<79>) == 80,
              "a ShortString is its length byte and its characters, nothing else");

}  // namespace regform
