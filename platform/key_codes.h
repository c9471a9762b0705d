// Key codes as a PC keyboard delivers them, one code per read (keyboard.h).
// An ordinary key gives its own code: a printable character its code page 437
// byte, a Ctrl-letter its control code. A function or cursor key gives
// ExtendedPrefix (0) and then, at the next read, its PC keyboard scan code.
//
// The field editor leaves in the form's last_key the scan code of an extended
// key and the code of Tab, Enter and Esc, so the command keys are named here
// once for the keyboard front end, the editor and the commands alike.
#pragma once

#include <cstdint>

namespace regform::key {

// The first code of an extended key: its scan code follows.
constexpr uint8_t ExtendedPrefix = 0;

// Ordinary keys.
constexpr uint8_t CtrlD = 4, Backspace = 8, Tab = 9, CtrlEnter = 10, Enter = 13, Esc = 27;

// Scan codes of the extended keys.
constexpr uint8_t ShiftTab = 15;
constexpr uint8_t F1 = 59, F2 = 60, F3 = 61, F4 = 62, F5 = 63, F6 = 64, F7 = 65, F8 = 66, F9 = 67,
                  F10 = 68, F11 = 133, F12 = 134;
constexpr uint8_t Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77, End = 79, Down = 80,
                  PgDn = 81, Insert = 82, Delete = 83;

}  // namespace regform::key
