// Keyboard: key codes as a PC delivers them (key_codes.h). ReadKey waits for
// a key and returns one code; a 0 is followed, at the next call, by the PC
// keyboard scan code of a function or cursor key. KeyWaiting never waits:
// it tells whether ReadKey has a code to return at once, so that work that
// takes long can look for a key now and then; a terminal front end brings
// the screen up to date first.
#pragma once

#include <cstdint>

namespace regform {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual uint8_t ReadKey() = 0;
  virtual bool KeyWaiting() = 0;
};

}  // namespace regform
