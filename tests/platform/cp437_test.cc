// Code page 437 <-> Unicode.
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace regform {
namespace {

TEST(Cp437, EveryCodeHasItsOwnCharacterAndComesBack) {
  // The set proves that no two codes share a character, and the way back proves that each one maps
  // to its own code.
  std::set<char32_t> seen;
  for (int code = 0; code < 256; ++code) {
    const char32_t ch = Cp437ToUnicode(uint8_t(code));
    EXPECT_TRUE(seen.insert(ch).second) << "code " << code;
    uint8_t back = 0;
    // ASSERT is used because comparing back is pointless for a character with no code.
    ASSERT_TRUE(UnicodeToCp437(ch, &back)) << "code " << code;
    EXPECT_EQ(back, code);
  }
}

TEST(Cp437, KnownCharacters) {
  struct {
    uint8_t code;
    char32_t unicode;
    const char* utf8;
  } cases[] = {
      {'A', U'A', "A"}, {' ', U' ', " "}, {1, U'☺', "☺"},
      {3, U'♥', "♥"},   {16, U'►', "►"},  {127, U'⌂', "⌂"},
      {130, U'é', "é"}, {128, U'Ç', "Ç"}, {176, U'░', "░"},
      {186, U'║', "║"}, {187, U'╗', "╗"}, {188, U'╝', "╝"},
      {196, U'─', "─"}, {200, U'╚', "╚"}, {201, U'╔', "╔"},
      {205, U'═', "═"}, {219, U'█', "█"}, {223, U'▀', "▀"},
      {225, U'ß', "ß"}, {227, U'π', "π"}, {255, U'\u00A0', "\u00A0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.code), c.unicode) << int(c.code);
    EXPECT_EQ(std::string(Cp437ToUtf8(c.code)), c.utf8) << int(c.code);
    uint8_t code = 0;
    EXPECT_TRUE(UnicodeToCp437(c.unicode, &code));
    EXPECT_EQ(code, c.code);
  }
  // Code 0 has empty UTF-8 text, which is why the decoding test starts at code 1.
  EXPECT_EQ(std::string(Cp437ToUtf8(0)), "");
}

TEST(Cp437, CharactersOutsideTheCodePageHaveNoCode) {
  for (char32_t ch : {U'€', U'Ł', U'中', U'\U0001F600', U'ő'}) {
    uint8_t code = 99;
    EXPECT_FALSE(UnicodeToCp437(ch, &code)) << uint32_t(ch);
  }
}

// Every code's UTF-8 text decodes back to its character; malformed
// sequences decode to nothing.
TEST(Cp437, Utf8DecodesEachCodesCharacterAndRefusesMalformedBytes) {
  for (int code = 1; code < 256; ++code) {
    // The 'x' appended after the character makes the decoder stop at the character's end, so it
    // must return text.size() - 1.
    const std::string text = std::string(Cp437ToUtf8(uint8_t(code))) + "x";
    char32_t ch = 0;
    ASSERT_EQ(DecodeUtf8(text.data(), text.size(), &ch), text.size() - 1) << code;
    EXPECT_EQ(ch, Cp437ToUnicode(uint8_t(code))) << code;
  }
  char32_t ch = 0;
  EXPECT_EQ(DecodeUtf8("\xF0\x9F\x98\x80", 4, &ch), 4u);
  EXPECT_EQ(ch, U'\U0001F600');
  // These are a lone continuation byte, a lead byte alone or followed by a non-continuation byte,
  // overlong two- and three-byte forms, a surrogate, a value above U+10FFFF, a five-byte form and
  // a byte that UTF-8 never uses.
  for (const std::string bad : {"\x80", "\xC3", "\xC3(", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80",
                                "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "\xFF"}) {
    EXPECT_EQ(DecodeUtf8(bad.data(), bad.size(), &ch), 0u) << testing::PrintToString(bad);
  }
}

// Encoding gives each length of UTF-8 at its bounds, and decodes back.
TEST(Cp437, Utf8EncodingDecodesBack) {
  const struct {
    char32_t ch;
    std::string utf8;
  } cases[] = {
      {U'A', "A"},
      {U'\u007F', "\x7F"},
      {U'\u0080', "\xC2\x80"},
      {U'é', "\xC3\xA9"},
      {U'\u07FF', "\xDF\xBF"},
      {U'\u0800', "\xE0\xA0\x80"},
      {U'€', "\xE2\x82\xAC"},
      {U'\uFFFD', "\xEF\xBF\xBD"},
      {U'\U00010000', "\xF0\x90\x80\x80"},
      {U'\U0001F600', "\xF0\x9F\x98\x80"},
      {U'\U0010FFFF', "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    // Four bytes is the longest encoding, and size says how many of them were used.
    char out[4] = {};
    const size_t size = EncodeUtf8(c.ch, out);
    EXPECT_EQ(std::string(out, size), c.utf8) << uint32_t(c.ch);
    char32_t back = 0;
    // Decoding must consume exactly the bytes that were written.
    EXPECT_EQ(DecodeUtf8(out, size, &back), size);
    EXPECT_EQ(back, c.ch);
  }
}

}  // namespace
}  // namespace regform
