// The nearest code page 437 text of characters the code page lacks: the
// same whatever the program's locale, nothing for what has no equivalent.
#include "platform/cp437_nearest.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace regform {
namespace {

struct Nearest {
  char32_t ch;
  std::string chars;  // code page 437
};

// Quotes and dashes, one plain character each; letters without the mark
// code page 437 has no letter for; signs spelt out; controls as a blank.
const Nearest Taken[] = {
    {U'’', "'"},      {U'‘', "'"},    {U'‚', "'"},   {U'′', "'"},      {U'“', "\""},
    {U'”', "\""},     {U'„', "\""},   {U'″', "\""},  {U'–', "-"},      {U'—', "-"},
    {U'―', "-"},      {U'−', "-"},    {U'ø', "o"},   {U'Ø', "O"},      {U'ł', "l"},
    {U'Ł', "L"},      {U'ő', "o"},    {U'ș', "s"},   {U'ž', "z"},      {U'Ÿ', "Y"},
    {U'€', "EUR"},    {U'™', "(TM)"}, {U'…', "..."}, {U'\u200B', ""},  {U'\0', " "},
    {U'\t', " "},     {U'\n', " "},   {U'\r', " "},  {U'\u001B', " "}, {U'\u007F', " "},
    {U'\u0085', " "},
};

void ExpectTaken() {
  for (const Nearest& c : Taken) {
    std::string chars = "unchanged";
    EXPECT_TRUE(NearestCp437(c.ch, &chars)) << uint32_t(c.ch);
    EXPECT_EQ(chars, c.chars) << uint32_t(c.ch);
  }
  for (char32_t ch : {U'☃', U'中', U'\U0001F600', U'\uFFFD'}) {
    std::string chars;
    EXPECT_FALSE(NearestCp437(ch, &chars)) << uint32_t(ch);
  }
}

TEST(Cp437Nearest, CharactersOfASpreadsheetAndThoseWithoutAnEquivalent) {
  ExpectTaken();
}

// The program's locale (POSIX where none is set, or one of UTF-8) changes
// nothing: a letter with a mark is taken the same in both.
TEST(Cp437Nearest, TheProgramsLocalePlaysNoPart) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  for (const char* locale : {"POSIX", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr);
    ExpectTaken();
  }
  std::setlocale(LC_ALL, before.c_str());
}

TEST(Cp437Nearest, ControlCharactersAreTheC0AndC1RangesAndDelete) {
  for (char32_t ch : {U'\0', U'\u001F', U'\u007F', U'\u0080', U'\u009F'}) {
    EXPECT_TRUE(IsControlCharacter(ch)) << uint32_t(ch);
  }
  for (char32_t ch : {U' ', U'~', U'\u00A0', U'☺', U'⌂'}) {
    EXPECT_FALSE(IsControlCharacter(ch)) << uint32_t(ch);
  }
}

}  // namespace
}  // namespace regform
