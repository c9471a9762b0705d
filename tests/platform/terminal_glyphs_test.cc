// How a terminal shows code page 437 in a UTF-8 locale and in others.
#include "platform/terminal_glyphs.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/cp437.h"

namespace regform {
namespace {

bool AsciiOnly(char32_t ch) {
  return ch < 0x80;
}
bool Latin1(char32_t ch) {
  return ch < 0x100;
}

// Every box-drawing character by the lines it joins: a horizontal line (q),
// a vertical one (x), the corners (l ┌, k ┐, m └, j ┘), the tees (t ├, u ┤,
// v ┴, w ┬) and the cross (n), single and double lines alike.
TEST(TerminalGlyphs, BoxDrawingBecomesTheLineDrawingCharacterOfItsShape) {
  const std::map<char32_t, char> letters = {
      {U'│', 'x'}, {U'║', 'x'}, {U'─', 'q'}, {U'═', 'q'}, {U'┌', 'l'}, {U'╔', 'l'}, {U'╒', 'l'},
      {U'╓', 'l'}, {U'┐', 'k'}, {U'╗', 'k'}, {U'╕', 'k'}, {U'╖', 'k'}, {U'└', 'm'}, {U'╚', 'm'},
      {U'╘', 'm'}, {U'╙', 'm'}, {U'┘', 'j'}, {U'╝', 'j'}, {U'╛', 'j'}, {U'╜', 'j'}, {U'├', 't'},
      {U'╠', 't'}, {U'╞', 't'}, {U'╟', 't'}, {U'┤', 'u'}, {U'╣', 'u'}, {U'╡', 'u'}, {U'╢', 'u'},
      {U'┴', 'v'}, {U'╩', 'v'}, {U'╧', 'v'}, {U'╨', 'v'}, {U'┬', 'w'}, {U'╦', 'w'}, {U'╤', 'w'},
      {U'╥', 'w'}, {U'┼', 'n'}, {U'╬', 'n'}, {U'╪', 'n'}, {U'╫', 'n'},
  };
  int box_codes = 0;
  for (int code = 0; code < 256; ++code) {
    const auto found = letters.find(Cp437ToUnicode(uint8_t(code)));
    const char expected = found != letters.end() ? found->second : 0;
    box_codes += expected != 0;
    EXPECT_EQ(Cp437LineLetter(uint8_t(code)), expected) << "code " << code;
    // Drawn so outside UTF-8 whatever the charset has; in UTF-8 as itself.
    EXPECT_EQ(ChooseGlyph(uint8_t(code), false, Latin1).line_letter, expected) << code;
    EXPECT_EQ(ChooseGlyph(uint8_t(code), true, Latin1).line_letter, 0) << code;
  }
  EXPECT_EQ(box_codes, 40);
}

// Outside UTF-8 nothing is drawn that the charset lacks: a character it has
// is drawn as itself, any other as a printable ASCII character.
TEST(TerminalGlyphs, OutsideUtf8EveryCodeIsACharacterOfTheCharsetOrALine) {
  for (bool (*charset_has)(char32_t) : {AsciiOnly, Latin1}) {
    for (int code = 0; code < 256; ++code) {
      const Glyph glyph = ChooseGlyph(uint8_t(code), false, charset_has);
      if (glyph.line_letter != 0) continue;
      EXPECT_TRUE(charset_has(glyph.character)) << "code " << code;
      EXPECT_TRUE(glyph.character >= 32 && glyph.character != 127) << "code " << code;
      const char plain = Cp437ToPlain(uint8_t(code));
      EXPECT_TRUE(plain >= 32 && plain <= 126) << "code " << code;
    }
  }
}

TEST(TerminalGlyphs, KnownCharactersByCharset) {
  const struct {
    uint8_t code;
    char32_t utf8, latin1, ascii;
  } cases[] = {
      {'A', U'A', U'A', U'A'}, {0, U' ', U' ', U' '},   {130, U'é', U'é', U'e'},
      {128, U'Ç', U'Ç', U'C'}, {171, U'½', U'½', U'/'}, {255, U'\u00A0', U'\u00A0', U' '},
      {224, U'α', U'a', U'a'}, {176, U'░', U'.', U'.'}, {219, U'█', U'#', U'#'},
      {3, U'♥', U'*', U'*'},   {20, U'¶', U'¶', U'P'},  {127, U'⌂', U'^', U'^'},
      {248, U'°', U'°', U'o'}, {241, U'±', U'±', U'+'}, {236, U'∞', U'8', U'8'},
      {186, U'║', 0, 0},       {205, U'═', 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.code));
    EXPECT_EQ(ChooseGlyph(c.code, true, AsciiOnly).character, c.utf8);
    if (c.latin1 == 0) continue;  // box drawing: a line outside UTF-8
    EXPECT_EQ(ChooseGlyph(c.code, false, Latin1).character, c.latin1);
    EXPECT_EQ(ChooseGlyph(c.code, false, AsciiOnly).character, c.ascii);
  }
}

}  // namespace
}  // namespace regform
