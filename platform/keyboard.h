// Keyboard: key codes as a PC delivers them (key_codes.h). ReadKey waits for
// a key and returns one code; a 0 is followed, at the next call, by the PC
// keyboard scan code of a function or cursor key.
#pragma once

#include <cstdint>

namespace regform {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual uint8_t ReadKey() = 0;
};

}  // namespace regform
