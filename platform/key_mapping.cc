/*
 * Turns terminal input into the codes a PC keyboard delivers, each as a PcKey of zero, one or two
 * codes built by One or Extended. MapCursesKey maps keys that curses decoded: function keys
 * through the scan-code table, cursor and keypad keys through a switch. MapCharacter handles typed
 * characters, passing control codes through and translating the rest to code page 437.
 * MapPastedCharacter drops control characters and hands the rest to MapCharacter.
 * ExtraKeySequences exposes the table of escape sequences and the curses codes they stand for.
 */
#include "platform/key_mapping.h"

#include "platform/cp437.h"
#include "platform/key_codes.h"

namespace regform {
namespace {

// The second code stays 0 and is never delivered, because count is 1.
PcKey One(uint8_t code) {
  return PcKey{1, {code, 0}};
}
// The 0 prefix comes first so that a reader takes the next code as a scan code.
PcKey Extended(uint8_t scan_code) {
  return PcKey{2, {key::ExtendedPrefix, scan_code}};
}

// Indexed by n of F(n); entry 0 is never read, because MapCursesKey only indexes 1 to 12. For
// example, curses code F0 + 11 gives index 11 and scan code 133.
constexpr uint8_t FunctionScanCodes[13] = {0,        key::F1,  key::F2, key::F3, key::F4,
                                           key::F5,  key::F6,  key::F7, key::F8, key::F9,
                                           key::F10, key::F11, key::F12};

// Several sequences may stand for the same curses code, for example both the "[" and the "O" forms
// of the arrow keys.
constexpr KeySequence Sequences[] = {
    {"\033[A", curses_key::Up},        {"\033[B", curses_key::Down},
    {"\033[C", curses_key::Right},     {"\033[D", curses_key::Left},
    {"\033OA", curses_key::Up},        {"\033OB", curses_key::Down},
    {"\033OC", curses_key::Right},     {"\033OD", curses_key::Left},
    {"\033[H", curses_key::Home},      {"\033[F", curses_key::End},
    {"\033OH", curses_key::Home},      {"\033OF", curses_key::End},
    {"\033[1~", curses_key::Home},     {"\033[4~", curses_key::End},
    {"\033[7~", curses_key::Home},     {"\033[8~", curses_key::End},
    {"\033[2~", curses_key::Insert},   {"\033[3~", curses_key::Delete},
    {"\033[5~", curses_key::PageUp},   {"\033[6~", curses_key::PageDown},
    {"\033[Z", curses_key::BackTab},   {"\033OP", curses_key::F0 + 1},
    {"\033OQ", curses_key::F0 + 2},    {"\033OR", curses_key::F0 + 3},
    {"\033OS", curses_key::F0 + 4},    {"\033[11~", curses_key::F0 + 1},
    {"\033[12~", curses_key::F0 + 2},  {"\033[13~", curses_key::F0 + 3},
    {"\033[14~", curses_key::F0 + 4},  {"\033[15~", curses_key::F0 + 5},
    {"\033[17~", curses_key::F0 + 6},  {"\033[18~", curses_key::F0 + 7},
    {"\033[19~", curses_key::F0 + 8},  {"\033[20~", curses_key::F0 + 9},
    {"\033[21~", curses_key::F0 + 10}, {"\033[23~", curses_key::F0 + 11},
    {"\033[24~", curses_key::F0 + 12}, {"\033[[A", curses_key::F0 + 1},
    {"\033[[B", curses_key::F0 + 2},   {"\033[[C", curses_key::F0 + 3},
    {"\033[[D", curses_key::F0 + 4},   {"\033[[E", curses_key::F0 + 5},
};

}  // namespace

PcKey MapCursesKey(int curses_code) {
  // The strict > leaves F0 itself to the switch, where it gives nothing.
  if (curses_code > curses_key::F0 && curses_code <= curses_key::F0 + 12) {
    return Extended(FunctionScanCodes[curses_code - curses_key::F0]);
  }
  // The keypad corner keys act as Home, PgUp, End and PgDn. KeypadB2 has no case and falls to the
  // default.
  switch (curses_code) {
    case curses_key::Enter:
      return One(key::Enter);
    case curses_key::Backspace:
      return One(key::Backspace);
    case curses_key::BackTab:
      return Extended(key::ShiftTab);
    case curses_key::Home:
    case curses_key::KeypadA1:
      return Extended(key::Home);
    case curses_key::Up:
      return Extended(key::Up);
    case curses_key::PageUp:
    case curses_key::KeypadA3:
      return Extended(key::PgUp);
    case curses_key::Left:
      return Extended(key::Left);
    case curses_key::Right:
      return Extended(key::Right);
    case curses_key::End:
    case curses_key::KeypadC1:
      return Extended(key::End);
    case curses_key::Down:
      return Extended(key::Down);
    case curses_key::PageDown:
    case curses_key::KeypadC3:
      return Extended(key::PgDn);
    case curses_key::Insert:
      return Extended(key::Insert);
    case curses_key::Delete:
      return Extended(key::Delete);
    // Resize, the paste markers and any unlisted code give count 0, so nothing is queued.
    default:
      return PcKey{};
  }
}

PcKey MapCharacter(char32_t ch) {
  switch (ch) {
    case 0:
      return PcKey{};  // Ctrl-Space: a lone 0 would announce a scan code
    // Line feed also becomes Enter, so code 10 (CtrlEnter) never comes out of this path.
    case '\r':
    case '\n':
      return One(key::Enter);
    // DEL (127) is treated like the backspace character and becomes code 8.
    case '\b':
    case 127:
      return One(key::Backspace);
    default:
      break;
  }
  // Code 1 to 31 not handled above is passed through as its own value; for example, Ctrl-D gives
  // One(4).
  if (ch < 32) return One(uint8_t(ch));  // Tab, Esc, Ctrl-letters
  uint8_t code = 0;
  // A character with no code page 437 byte gives nothing. So does one whose byte is below 32 or is
  // 127, since that byte would read as a control key.
  if (!UnicodeToCp437(ch, &code) || code < 32 || code == 127) return PcKey{};
  return One(code);
}

PcKey MapPastedCharacter(char32_t ch) {
  // Drops control characters and DEL before MapCharacter sees them, so Enter or Tab in pasted text
  // gives nothing. Other characters get the same translation as typed ones.
  if (ch < 32 || ch == 127) return PcKey{};
  return MapCharacter(ch);
}

const KeySequence* ExtraKeySequences(size_t* count) {
  *count = sizeof Sequences / sizeof Sequences[0];
  return Sequences;
}

}  // namespace regform
