// Terminal input -> PC key codes.
#include "platform/key_mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/key_codes.h"

namespace regform {
namespace {

// Only the first count entries of codes are compared, so a key with nothing to send becomes an
// empty vector.
std::vector<int> Codes(const PcKey& key) {
  return std::vector<int>(key.codes, key.codes + key.count);
}

// The names stand for the codes of the PC keyboard, which the field editor,
// the commands and every recorded key sequence rely on.
TEST(KeyCodes, AreThoseOfThePcKeyboard) {
  // Each pair: the named code, the PC's code.
  const int ordinary[][2] = {
      {key::ExtendedPrefix, 0}, {key::CtrlD, 4},  {key::Backspace, 8}, {key::Tab, 9},
      {key::CtrlEnter, 10},     {key::Enter, 13}, {key::Esc, 27}};
  // These are the second codes of two-code keys. For example, F1 arrives as ExtendedPrefix 0
  // followed by 59.
  const int scan_codes[][2] = {
      {key::ShiftTab, 15}, {key::F1, 59},     {key::F2, 60},    {key::F3, 61},   {key::F4, 62},
      {key::F5, 63},       {key::F6, 64},     {key::F7, 65},    {key::F8, 66},   {key::F9, 67},
      {key::F10, 68},      {key::F11, 133},   {key::F12, 134},  {key::Home, 71}, {key::Up, 72},
      {key::PgUp, 73},     {key::Left, 75},   {key::Right, 77}, {key::End, 79},  {key::Down, 80},
      {key::PgDn, 81},     {key::Insert, 82}, {key::Delete, 83}};
  for (const auto& c : ordinary) EXPECT_EQ(c[0], c[1]);
  for (const auto& c : scan_codes) EXPECT_EQ(c[0], c[1]);
}

// Every curses key in the table maps to exactly two codes, ExtendedPrefix then the scan code. The
// corner keys of the keypad, A1, A3, C1 and C3, act as Home, PgUp, End and PgDn.
TEST(KeyMapping, CursesKeysGiveZeroAndTheScanCode) {
  struct {
    int curses_code;
    int scan_code;
  } cases[] = {
      {curses_key::F0 + 1, key::F1},        {curses_key::F0 + 2, key::F2},
      {curses_key::F0 + 5, key::F5},        {curses_key::F0 + 10, key::F10},
      {curses_key::F0 + 11, key::F11},      {curses_key::F0 + 12, key::F12},
      {curses_key::Home, key::Home},        {curses_key::Up, key::Up},
      {curses_key::PageUp, key::PgUp},      {curses_key::Left, key::Left},
      {curses_key::Right, key::Right},      {curses_key::End, key::End},
      {curses_key::Down, key::Down},        {curses_key::PageDown, key::PgDn},
      {curses_key::Insert, key::Insert},    {curses_key::Delete, key::Delete},
      {curses_key::BackTab, key::ShiftTab}, {curses_key::KeypadA1, key::Home},
      {curses_key::KeypadA3, key::PgUp},    {curses_key::KeypadC1, key::End},
      {curses_key::KeypadC3, key::PgDn},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Codes(MapCursesKey(c.curses_code)),
              (std::vector<int>{key::ExtendedPrefix, c.scan_code}))
        << "curses code " << c.curses_code;
  }
}

// Terminals differ in what they send. CR and LF both give Enter, and DEL (127) and '\b' both give
// Backspace, so the editor sees a single code for each key.
TEST(KeyMapping, EnterAndBackspaceWhateverTheTerminalSends) {
  const std::vector<int> enter = {key::Enter}, backspace = {key::Backspace};
  EXPECT_EQ(Codes(MapCursesKey(curses_key::Enter)), enter);
  EXPECT_EQ(Codes(MapCharacter('\r')), enter);
  EXPECT_EQ(Codes(MapCharacter('\n')), enter);
  EXPECT_EQ(Codes(MapCursesKey(curses_key::Backspace)), backspace);
  EXPECT_EQ(Codes(MapCharacter(127)), backspace);
  EXPECT_EQ(Codes(MapCharacter('\b')), backspace);
}

// ASCII characters, control characters included, keep their own value. Characters beyond ASCII map
// to their place in code page 437, for example é to 130 and ß to 225.
TEST(KeyMapping, CharactersGiveTheirPcCode) {
  struct {
    char32_t ch;
    int code;
  } cases[] = {{'\t', key::Tab}, {27, key::Esc}, {1, 1},      {4, key::CtrlD}, {26, 26},
               {'a', 'a'},       {'Z', 'Z'},     {' ', ' '},  {'~', '~'},      {U'é', 130},
               {U'Ç', 128},      {U'½', 171},    {U'║', 186}, {U'ß', 225}};
  for (const auto& c : cases) {
    EXPECT_EQ(Codes(MapCharacter(c.ch)), std::vector<int>{c.code}) << uint32_t(c.ch);
  }
}

TEST(KeyMapping, WhatThePcHasNoCodeForGivesNothing) {
  // A bare F0 and the function keys past F12 have no PC scan code, so they give count 0 instead of
  // a wrong key.
  for (int curses_code : {curses_key::Resize, curses_key::KeypadB2, curses_key::F0,
                          curses_key::F0 + 13, curses_key::F0 + 24, 0777, 01000}) {
    EXPECT_EQ(MapCursesKey(curses_code).count, 0) << curses_code;
  }
  // No lone 0 (it would announce a scan code), no control glyphs typed as
  // characters, nothing outside code page 437.
  for (char32_t ch : {char32_t(0), U'☺', U'♥', U'⌂', U'€', U'中'}) {
    // A lone 0 would be read as ExtendedPrefix and swallow the next code as a scan code, so
    // character 0 has to give nothing.
    EXPECT_EQ(MapCharacter(ch).count, 0) << uint32_t(ch);
  }
}

// Pasted text types its printable characters and nothing else: no Enter,
// Tab, Esc or Ctrl-letter that would run a command or move the cursor.
TEST(KeyMapping, PastedTextGivesPrintableCharactersOnly) {
  struct {
    char32_t ch;
    std::vector<int> codes;
  } cases[] = {{'a', {'a'}}, {' ', {' '}}, {'~', {'~'}}, {U'é', {130}}, {U'║', {186}},
               {'\r', {}},   {'\n', {}},   {'\t', {}},   {27, {}},      {4, {}},
               {8, {}},      {127, {}},    {0, {}},      {U'€', {}}};
  // Pasting uses a separate mapping that turns control characters into nothing. That includes CR,
  // LF, Tab, Esc, Ctrl-D, '\b' and DEL, while printable code page 437 characters still come
  // through.
  for (const auto& c : cases) {
    EXPECT_EQ(Codes(MapPastedCharacter(c.ch)), c.codes) << uint32_t(c.ch);
  }
  // The markers' own codes lie outside everything curses delivers as a key.
  for (int marker : {curses_key::PasteBegin, curses_key::PasteEnd}) {
    // The paste markers give count 0, so the markers themselves never type a key.
    EXPECT_EQ(MapCursesKey(marker).count, 0) << marker;
  }
}

TEST(KeyMapping, ExtraSequencesArriveAsTheirKeys) {
  struct {
    std::string sequence;
    int scan_code;
  } cases[] = {
      {"\033[1~", key::Home},    {"\033[4~", key::End},    {"\033OH", key::Home},
      {"\033[F", key::End},      {"\033[A", key::Up},      {"\033OB", key::Down},
      {"\033[Z", key::ShiftTab}, {"\033OP", key::F1},      {"\033[12~", key::F2},
      {"\033[21~", key::F10},    {"\033[24~", key::F12},   {"\033[5~", key::PgUp},
      {"\033[6~", key::PgDn},    {"\033[3~", key::Delete}, {"\033[[E", key::F5},
  };
  size_t count = 0;
  // Each entry pairs an escape sequence with the curses code it arrives as. The test checks the
  // entry by running that curses code through MapCursesKey, which covers the whole path from
  // sequence to PC key.
  const KeySequence* sequences = ExtraKeySequences(&count);
  for (const auto& c : cases) {
    bool found = false;
    for (size_t i = 0; i < count; ++i) {
      if (c.sequence != sequences[i].sequence) continue;
      found = true;
      EXPECT_EQ(Codes(MapCursesKey(sequences[i].curses_code)),
                (std::vector<int>{key::ExtendedPrefix, c.scan_code}))
          << c.sequence.substr(1);
    }
    // substr(1) drops the leading Esc so that the failure message stays printable.
    EXPECT_TRUE(found) << c.sequence.substr(1);
  }
  // No sequence is listed twice (curses would take only one meaning).
  for (size_t i = 0; i < count; ++i) {
    for (size_t j = i + 1; j < count; ++j) {
      // Every pair is compared once. With two entries for the same sequence, curses would keep
      // only one meaning.
      EXPECT_STRNE(sequences[i].sequence, sequences[j].sequence);
    }
  }
}

}  // namespace
}  // namespace regform
