// How a terminal shows the characters of code page 437 (cp437.h), by the
// charset of the locale it runs in.
//
// - In a UTF-8 locale every code is drawn as its Unicode character.
// - In any other locale nothing may be written that the terminal would read
//   in another charset. The box-drawing codes 179..218 (the form's frame
//   among them) are drawn with the terminal's own line-drawing characters,
//   named by their VT100 letters: q a horizontal line, x a vertical one,
//   l k m j the corners, t u v w the tees, n a cross; double lines become
//   single ones. Every other code is its Unicode character where the
//   locale's charset has it, and otherwise its nearest plain (ASCII)
//   character: e for é, a for α, # for a block.
//
// Code 0 is drawn as a blank everywhere.
#pragma once

#include <cstdint>

namespace regform {

struct Glyph {
  char line_letter = 0;       // the line-drawing letter; 0 when a character is drawn
  char32_t character = U' ';  // the character drawn otherwise
};

// The nearest plain character of a code, printable ASCII (32..126).
char Cp437ToPlain(uint8_t code);
// The VT100 line-drawing letter of a box-drawing code; 0 for any other code.
char Cp437LineLetter(uint8_t code);
// How a code is drawn: `utf8` for a UTF-8 locale; `charset_has` tells
// whether the locale's charset has a Unicode character.
Glyph ChooseGlyph(uint8_t code, bool utf8, bool (*charset_has)(char32_t));

}  // namespace regform
