// The nearest code page 437 text for a character that code page 437 (cp437.h)
// lacks, as text from a spreadsheet needs it: a typographic quote or dash as
// the plain one, a letter without the mark code page 437 has no letter for
// (ł as l, ø as o), a sign spelt out (€ as EUR, ™ as (TM)), a control
// character (a line break, a tab, code 0) as a blank.
//
// The letters and signs come from the C library's transliteration (iconv's
// CP437//TRANSLIT) under the C.UTF-8 locale, whatever the program's own
// locale is, so that the same text always gives the same result; the quotes,
// dashes and control characters are this module's own, one character for
// one, so that a value keeps its length. Where C.UTF-8 is missing, letters
// with marks have no equivalent (they are refused, never guessed).
#pragma once

#include <string>

namespace regform {

// A control character: 0 to 31, 127 and 128 to 159 (C1). The glyphs that
// code page 437 shows for its codes 1 to 31 (☺, ♥, ...) are characters of
// their own, not these.
bool IsControlCharacter(char32_t ch);

// Code page 437 codes for `ch` in *chars (one or more, or none for a
// character that shows nothing, such as a zero-width space); false when
// there is no equivalent (a snowman, a Chinese character, an emoji).
bool NearestCp437(char32_t ch, std::string* chars);

}  // namespace regform
