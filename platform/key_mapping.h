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
// Codes of the program's own, above every code ncurses uses, for the
// markers the terminal puts around pasted text in bracketed paste mode.
constexpr int PasteBegin = 01001, PasteEnd = 01002;
}  // namespace curses_key

// The markers of bracketed paste, and the requests that turn the mode on
// and off.
constexpr const char* PasteBeginSequence = "\033[200~";
constexpr const char* PasteEndSequence = "\033[201~";
constexpr const char* BracketedPasteOn = "\033[?2004h";
constexpr const char* BracketedPasteOff = "\033[?2004l";

struct PcKey {
  int count = 0;  // 0 (nothing), 1 or 2 codes
  uint8_t codes[2] = {0, 0};
};

// A key that curses decoded (get_wch returned KEY_CODE_YES).
PcKey MapCursesKey(int curses_code);
// A character that curses delivered (get_wch returned OK): control codes,
// Enter, Backspace, Tab, Esc and printable characters in code page 437.
PcKey MapCharacter(char32_t ch);
// A character of pasted text: only what can be typed into a field (code
// page 437 codes 32 and up, 127 excepted). Control characters (Enter, Tab,
// Esc, Ctrl-letters) give nothing, so that pasted text never runs a command
// or moves the cursor.
PcKey MapPastedCharacter(char32_t ch);

// Key sequences that terminals send and that a terminal description may
// lack; the front end teaches them to curses (where they are not taken) so
// that they arrive as the curses key they stand for.
struct KeySequence {
  const char* sequence;
  int curses_code;
};
const KeySequence* ExtraKeySequences(size_t* count);

}  // namespace regform
