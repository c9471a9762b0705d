// Keyboard: key codes as a PC delivers them. ReadKey waits for a key and
// returns one code; a 0 is followed, at the next call, by the PC keyboard
// scan code of a function or cursor key (F1 59 .. F10 68, F11 133, F12 134,
// Home 71, Up 72, PgUp 73, Left 75, Right 77, End 79, Down 80, PgDn 81,
// Insert 82, Delete 83, Shift-Tab 15). Enter is 13, Tab 9, Backspace 8,
// Esc 27, Ctrl-letters their control codes, printable characters their
// code page 437 byte.
#pragma once

#include <cstdint>

namespace regform {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual uint8_t ReadKey() = 0;
};

// Scan codes of the extended keys the program knows.
namespace scan {
constexpr uint8_t ShiftTab = 15;
constexpr uint8_t F1 = 59, F2 = 60, F3 = 61, F4 = 62, F5 = 63, F6 = 64, F7 = 65, F8 = 66, F9 = 67,
                  F10 = 68, F11 = 133, F12 = 134;
constexpr uint8_t Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77, End = 79, Down = 80,
                  PgDn = 81, Insert = 82, Delete = 83;
}  // namespace scan

}  // namespace regform
