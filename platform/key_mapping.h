// Keys from the terminal as the PC keyboard delivers them (key_codes.h): a
// character gives one code, a function or cursor key gives 0 followed by its
// scan code, and anything the PC keyboard has no code for gives nothing.
//
// The curses key codes are listed here by value (they are fixed by ncurses;
// the curses front end checks them against its headers), so this mapping
// needs no curses and the tests can cover it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace regform {

namespace curses_key {
constexpr int Down = 0402, Up = 0403, Left = 0404, Right = 0405, Home = 0406, Backspace = 0407;
constexpr int F0 = 0410;  // F(n) is F0 + n
constexpr int Delete = 0512, Insert = 0513, PageDown = 0522, PageUp = 0523, Enter = 0527;
constexpr int KeypadA1 = 0534, KeypadA3 = 0535, KeypadB2 = 0536, KeypadC1 = 0537, KeypadC3 = 0540;
constexpr int BackTab = 0541, End = 0550, Resize = 0632;
}  // namespace curses_key

struct PcKey {
  int count = 0;  // 0 (nothing), 1 or 2 codes
  uint8_t codes[2] = {0, 0};
};

// A key that curses decoded (get_wch returned KEY_CODE_YES).
PcKey MapCursesKey(int curses_code);
// A character that curses delivered (get_wch returned OK): control codes,
// Enter, Backspace, Tab, Esc and printable characters in code page 437.
PcKey MapCharacter(char32_t ch);

// Key sequences that terminals send and that a terminal description may
// lack; the front end teaches them to curses (where they are not taken) so
// that they arrive as the curses key they stand for.
struct KeySequence {
  const char* sequence;
  int curses_code;
};
const KeySequence* ExtraKeySequences(size_t* count);

}  // namespace regform
