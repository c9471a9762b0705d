// Terminal input -> PC key codes.
#include "platform/key_mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keyboard.h"

namespace regform {
namespace {

std::vector<int> Codes(const PcKey& key) {
  return std::vector<int>(key.codes, key.codes + key.count);
}

TEST(KeyMapping, CursesKeysGiveZeroAndTheScanCode) {
  struct {
    int curses_code;
    int scan_code;
  } cases[] = {
      {curses_key::F0 + 1, 59},   {curses_key::F0 + 2, 60},   {curses_key::F0 + 5, 63},
      {curses_key::F0 + 10, 68},  {curses_key::F0 + 11, 133}, {curses_key::F0 + 12, 134},
      {curses_key::Home, 71},     {curses_key::Up, 72},       {curses_key::PageUp, 73},
      {curses_key::Left, 75},     {curses_key::Right, 77},    {curses_key::End, 79},
      {curses_key::Down, 80},     {curses_key::PageDown, 81}, {curses_key::Insert, 82},
      {curses_key::Delete, 83},   {curses_key::BackTab, 15},  {curses_key::KeypadA1, 71},
      {curses_key::KeypadA3, 73}, {curses_key::KeypadC1, 79}, {curses_key::KeypadC3, 81},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Codes(MapCursesKey(c.curses_code)), (std::vector<int>{0, c.scan_code}))
        << "curses code " << c.curses_code;
  }
}

TEST(KeyMapping, EnterAndBackspaceWhateverTheTerminalSends) {
  EXPECT_EQ(Codes(MapCursesKey(curses_key::Enter)), std::vector<int>{13});
  EXPECT_EQ(Codes(MapCharacter('\r')), std::vector<int>{13});
  EXPECT_EQ(Codes(MapCharacter('\n')), std::vector<int>{13});
  EXPECT_EQ(Codes(MapCursesKey(curses_key::Backspace)), std::vector<int>{8});
  EXPECT_EQ(Codes(MapCharacter(127)), std::vector<int>{8});
  EXPECT_EQ(Codes(MapCharacter(8)), std::vector<int>{8});
}

TEST(KeyMapping, CharactersGiveTheirPcCode) {
  struct {
    char32_t ch;
    int code;
  } cases[] = {{'\t', 9},   {27, 27},    {1, 1},      {4, 4},     {26, 26},
               {'a', 'a'},  {'Z', 'Z'},  {' ', ' '},  {'~', '~'}, {U'é', 130},
               {U'Ç', 128}, {U'½', 171}, {U'║', 186}, {U'ß', 225}};
  for (const auto& c : cases) {
    EXPECT_EQ(Codes(MapCharacter(c.ch)), std::vector<int>{c.code}) << uint32_t(c.ch);
  }
}

TEST(KeyMapping, WhatThePcHasNoCodeForGivesNothing) {
  for (int curses_code : {curses_key::Resize, curses_key::KeypadB2, curses_key::F0,
                          curses_key::F0 + 13, curses_key::F0 + 24, 0777, 01000}) {
    EXPECT_EQ(MapCursesKey(curses_code).count, 0) << curses_code;
  }
  // No lone 0 (it would announce a scan code), no control glyphs typed as
  // characters, nothing outside code page 437.
  for (char32_t ch : {char32_t(0), U'☺', U'♥', U'⌂', U'€', U'中'}) {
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
  for (const auto& c : cases) {
    EXPECT_EQ(Codes(MapPastedCharacter(c.ch)), c.codes) << uint32_t(c.ch);
  }
  // The markers' own codes lie outside everything curses delivers as a key.
  for (int marker : {curses_key::PasteBegin, curses_key::PasteEnd}) {
    EXPECT_EQ(MapCursesKey(marker).count, 0) << marker;
  }
}

TEST(KeyMapping, ExtraSequencesArriveAsTheirKeys) {
  struct {
    std::string sequence;
    std::vector<int> codes;
  } cases[] = {
      {"\033[1~", {0, 71}},  {"\033[4~", {0, 79}},  {"\033OH", {0, 71}},    {"\033[F", {0, 79}},
      {"\033[A", {0, 72}},   {"\033OB", {0, 80}},   {"\033[Z", {0, 15}},    {"\033OP", {0, 59}},
      {"\033[12~", {0, 60}}, {"\033[21~", {0, 68}}, {"\033[24~", {0, 134}}, {"\033[5~", {0, 73}},
      {"\033[6~", {0, 81}},  {"\033[3~", {0, 83}},  {"\033[[E", {0, 63}},
  };
  size_t count = 0;
  const KeySequence* sequences = ExtraKeySequences(&count);
  for (const auto& c : cases) {
    bool found = false;
    for (size_t i = 0; i < count; ++i) {
      if (c.sequence != sequences[i].sequence) continue;
      found = true;
      EXPECT_EQ(Codes(MapCursesKey(sequences[i].curses_code)), c.codes) << c.sequence.substr(1);
    }
    EXPECT_TRUE(found) << c.sequence.substr(1);
  }
  // No sequence is listed twice (curses would take only one meaning).
  for (size_t i = 0; i < count; ++i) {
    for (size_t j = i + 1; j < count; ++j) {
      EXPECT_STRNE(sequences[i].sequence, sequences[j].sequence);
    }
  }
}

}  // namespace
}  // namespace regform
