/*
 * Checks the register form's definition and the routines that draw it, fill it from a record and
 * gather it back: field positions and record offsets, protection and colour letters, the labels,
 * frame and title drawn by BuildForm, and date and time formatting. It also checks that ShowRecord
 * copies each field onto the screen and into screen_image and displayed_record, and that
 * GatherForm copies screen_image back into the record. BuiltForm builds the form on a reset fake
 * console in SetUp, so its tests inspect a freshly drawn screen. PatternRecord supplies a record
 * whose fields and length bytes all differ, so a value landing in the wrong place shows up.
 */
#include "form/form_definition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/form/form_fixture.h"

namespace regform {
namespace {

// Codes of the frame's edges and corners, used to check that none reach the image or column 80.
constexpr uint8_t FrameChars[] = {186, 187, 188, 200, 201, 205};

bool IsFrameChar(uint8_t ch) {
  for (uint8_t frame : FrameChars) {
    if (ch == frame) return true;
  }
  return false;
}

// The fields' places on the screen and in the record, as the form defines them.
struct FieldPlace {
  // Lines and columns are 1-based console positions; length_byte_at is the record offset of the
  // field's length byte, which its characters directly follow.
  int field, line, first_column, last_column, length_byte_at;
};

// Each field's length byte sits right after the previous field's characters: field 1's byte at 4
// plus 1 plus its 10 characters puts field 2's byte at 15. Bytes 0..3 precede field 1.
constexpr FieldPlace FieldPlaces[] = {
    {1, 1, 1, 10, 4},      {2, 1, 69, 79, 15},    {3, 2, 10, 11, 27},    {4, 2, 21, 77, 30},
    {5, 3, 3, 77, 88},     {6, 4, 21, 30, 164},   {7, 4, 59, 78, 175},   {8, 5, 59, 78, 196},
    {9, 6, 21, 41, 217},   {10, 6, 59, 78, 239},  {11, 7, 3, 41, 260},   {12, 7, 59, 78, 300},
    {13, 8, 3, 41, 321},   {14, 8, 59, 78, 361},  {15, 9, 3, 41, 382},   {16, 10, 3, 78, 422},
    {17, 11, 12, 36, 499}, {18, 11, 46, 56, 525}, {19, 11, 58, 78, 537}, {20, 12, 12, 36, 559},
    {21, 13, 12, 31, 585}, {22, 13, 37, 38, 606}, {23, 13, 46, 56, 609}, {24, 13, 65, 78, 621},
    {25, 14, 3, 77, 636},  {26, 15, 3, 77, 712},  {27, 16, 3, 77, 788},  {28, 17, 3, 77, 864},
    {29, 18, 3, 77, 940},  {30, 19, 3, 77, 1016}, {31, 20, 3, 77, 1092}, {32, 21, 3, 77, 1168},
    {33, 22, 3, 77, 1244}, {34, 23, 3, 77, 1320},
};

TEST(FormLayout, FieldsSitWhereTheFormPutsThemOnScreenAndInTheRecord) {
  RegisterRecord record;
  for (const FieldPlace& place : FieldPlaces) {
    SCOPED_TRACE("field " + std::to_string(place.field));
    const FieldDef& field = FormField(place.field);
    EXPECT_EQ(field.row, place.line);
    EXPECT_EQ(field.column, place.first_column);
    EXPECT_EQ(field.column + field.length - 1, place.last_column);
    EXPECT_EQ(FieldOffset(place.field), place.length_byte_at);
    EXPECT_EQ(FieldBytes(record, place.field), record.bytes + place.length_byte_at);
  }
  // The record ends right after field 34's characters: 1320 + 1 + 75 = 1396.
  EXPECT_EQ(FieldOffset(34) + 1 + FormField(34).length, FormRecordLength);
}

TEST(FormLayout, OnlyDateTimeAndPromptAreProtectedAndColoursFollowTheLetters) {
  for (int i = 1; i <= FormFieldCount; ++i) {
    SCOPED_TRACE("field " + std::to_string(i));
    bool protected_field = i == field::Date || i == field::Time || i == field::PromptLine;
    EXPECT_EQ(FormField(i).attribute, protected_field ? 'P' : ' ');
    // Expected: 14 for fields 1 and 2, 2 for ENTRY, 4 for field 6, and 15 for every other field.
    int expected = i <= 2 ? 14 : i == field::Entry ? 2 : i == 6 ? 4 : 15;
    EXPECT_EQ(ShowColour(FormField(i).colour_letter), expected);
  }
}

TEST(FormLayout, ShowColourMapsLettersAndFallsBackToWhite) {
  struct Case {
    char letter;
    int colour;
  } cases[] = {{'B', 1},  {'C', 3},  {'G', 2},  {'R', 4},  {'Y', 14},
               {'W', 15}, {'K', 15}, {'M', 15}, {' ', 15}, {'y', 15}};
  // Unlike EditorColour, ShowColour sends 'K', 'M' and unknown letters, lowercase included, to 15.
  for (const Case& c : cases) EXPECT_EQ(ShowColour(c.letter), c.colour) << c.letter;
}

class BuiltForm : public FormFixture {
 protected:
  void SetUp() override {
    fake.console.Reset();
    BuildForm(app);
  }
  const Console& console() const { return fake.console; }
};

// The labelled lines as screen_image holds them (columns 1..80).
std::string Line(std::initializer_list<std::pair<int, const char*>> labels) {
  // Places each label at its 1-based column, so {3, "ENTRY:"} puts 'E' at index 2.
  std::string line(80, ' ');
  for (const auto& [column, text] : labels) line.replace(column - 1, std::strlen(text), text);
  return line;
}

TEST_F(BuiltForm, FixedTextsGoIntoTheImageWithoutColumn80) {
  struct Case {
    int line;
    std::string text;
  } cases[] = {
      {1, Line({{31, "REGISTER"}, {42, "FORM"}})},
      {2, Line({{3, "ENTRY:"}, {13, "TITLE:"}})},
      {4, Line({{3, "REGISTRATION FEE:"}, {46, "REGISTER TO:"}})},
      {6, Line({{3, "DESCRIPTION:"}})},
      {11, Line({{3, "NAME:"}, {41, "SSN:"}})},
      {12, Line({{3, "ADDRESS:"}})},
      {13, Line({{3, "CITY:"}, {33, "ST:"}, {41, "ZIP:"}, {58, "PHONE:"}})},
      {24, " Ent-Get  F2-Next  F3-Prev  F4-Find  F5-List  F6-Add  F7-Updt  F8-Del F10-Util  "},
  };
  // Every image line is checked. Unlisted lines must be blank, and column 80 of a listed line must
  // be blank even where the text reaches it.
  for (int line = 1; line <= 25; ++line) {
    std::string expected(80, ' ');
    for (const Case& c : cases) {
      if (c.line == line) expected = c.text.substr(0, 79) + " ";
    }
    EXPECT_EQ(ImageText(app, line), expected) << "line " << line;
  }
  // Columns 2..78 of the labelled lines show the text on screen in blue,
  // except the title, which is red.
  for (const Case& c : cases) {
    SCOPED_TRACE("line " + std::to_string(c.line));
    if (c.line == 1) continue;
    // Columns 1 and 79 hold the frame, so only columns 2..78 show label text, while column 80,
    // outside the frame, shows the text's 80th character.
    EXPECT_EQ(ScreenText(console(), c.line, 2, 77), c.text.substr(1, 77));
    EXPECT_EQ(ScreenColours(console(), c.line, 2, 77), std::string(77, '1'));
    EXPECT_EQ(ScreenText(console(), c.line, 80, 1), c.text.substr(79, 1));
  }
}

TEST_F(BuiltForm, FrameIsDoubleLinedInRedAroundColumns1To79) {
  for (int line = 1; line <= 25; ++line) {
    for (int column = 1; column <= 79; ++column) {
      bool top = line == 1, bottom = line == 25, left = column == 1, right = column == 79;
      if (top && column >= 31 && column <= 45) continue;  // the title, below
      int expected = top && left       ? 201
                     : top && right    ? 187
                     : bottom && left  ? 200
                     : bottom && right ? 188
                     : top || bottom   ? 205
                     : left || right   ? 186
                                       : 0;
      if (expected == 0) continue;
      const Cell& cell = console().At(column, line);
      EXPECT_EQ(cell.ch, expected) << "at " << column << "," << line;
      EXPECT_EQ(cell.text_colour, 4) << "at " << column << "," << line;
    }
  }
  // Column 80 lies outside the frame.
  for (int line = 1; line <= 25; ++line) {
    EXPECT_FALSE(IsFrameChar(console().At(80, line).ch)) << "line " << line;
  }
}

TEST_F(BuiltForm, TitleIsRedrawnInRedOverTheTopEdgeBlanksIncluded) {
  // All 15 cells from column 31, including the three blanks, are red and replace the top edge;
  // columns 30 and 46 keep the edge.
  EXPECT_EQ(ScreenText(console(), 1, 31, 15), "REGISTER   FORM");
  EXPECT_EQ(ScreenColours(console(), 1, 31, 15), std::string(15, '4'));
  EXPECT_EQ(console().At(30, 1).ch, 205);
  EXPECT_EQ(console().At(46, 1).ch, 205);
}

TEST_F(BuiltForm, StateRecordAndMessageAreSetUp) {
  EXPECT_EQ(app.first_field, 1);
  EXPECT_EQ(app.field_count, 34);
  EXPECT_EQ(app.current_field, 1);
  EXPECT_TRUE(app.edit_active);
  for (int i = 1; i <= 34; ++i) {
    const FieldDef& field = app.field_table[i];
    EXPECT_EQ(field.row, FormField(i).row);
    EXPECT_EQ(field.column, FormField(i).column);
    EXPECT_EQ(field.length, FormField(i).length);
    EXPECT_EQ(field.attribute, FormField(i).attribute);
  }
  // BuildForm blanks every record byte, length bytes included.
  for (int b = 0; b < FormRecordLength; ++b) ASSERT_EQ(app.record.bytes[b], ' ') << b;
  // The blank length byte of entry reads 32, beyond the field's 2 characters.
  EXPECT_EQ(FieldLengthByte(app.record, field::Entry), 32);
  EXPECT_EQ(app.message_line.Str(),
            " Ent-Get  F2-Next  F3-Prev  F4-Find  F5-List  F6-Add  F7-Updt  F8-Del F10-Util ");
  for (int line = 1; line <= 25; ++line) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(console().At(column, line).back_colour, 0) << column << "," << line;
    }
  }
}

// A record whose every field holds its own letter, with length bytes and the
// chain link set to values the form never writes.
RegisterRecord PatternRecord() {
  RegisterRecord record;
  // The fill values are 200 + b % 50; only bytes that no field covers (0..3) keep them afterwards.
  for (int b = 0; b < FormRecordLength; ++b) record.bytes[b] = static_cast<uint8_t>(200 + b % 50);
  for (int i = 1; i <= FormFieldCount; ++i) {
    FillField(record, i, std::string(FormField(i).length, static_cast<char>('A' + i - 1)));
    // Length byte i * 7: field 1 gets 7, within its 10 cells, while field 3 gets 21, beyond its 2.
    FieldBytes(record, i)[0] = static_cast<uint8_t>(i * 7);
  }
  return record;
}

TEST_F(BuiltForm, ShowRecordPutsEachFieldOnScreenInItsColourAndIntoTheImage) {
  app.record = PatternRecord();
  ShowRecord(app);
  for (int i = 1; i <= FormFieldCount; ++i) {
    SCOPED_TRACE("field " + std::to_string(i));
    const FieldDef& field = FormField(i);
    std::string chars(field.length, static_cast<char>('A' + i - 1));
    EXPECT_EQ(ScreenText(console(), field.row, field.column, field.length), chars);
    int colour = ShowColour(field.colour_letter);
    EXPECT_EQ(ScreenColours(console(), field.row, field.column, field.length),
              std::string(field.length,
                          static_cast<char>(colour < 10 ? '0' + colour : 'A' + colour - 10)));
    EXPECT_EQ(ImageText(app, field.row, field.column, field.length), chars);
    int length_byte = FieldLengthByte(app.record, i);
    // displayed_record caps the length byte at the field's length: field 3's 21 becomes 2, while
    // field 1's 7 stays 7.
    EXPECT_EQ(FieldLengthByte(app.displayed_record, i), std::min<int>(length_byte, field.length));
    EXPECT_EQ(FieldChars(app.displayed_record, i), chars);
  }
  // Date and time cover the frame's top corners.
  EXPECT_EQ(console().At(1, 1).ch, 'A');
  EXPECT_EQ(console().At(79, 1).ch, 'B');
}

TEST_F(BuiltForm, ImageNeverHoldsFrameCharactersNorLine25NorColumn80) {
  app.record = PatternRecord();
  ShowRecord(app);
  for (int line = 1; line <= 25; ++line) {
    for (int column = 1; column <= 80; ++column) {
      uint8_t ch = app.screen_image[line - 1][column - 1];
      ASSERT_FALSE(IsFrameChar(ch)) << column << "," << line;
      if (line == 25 || column == 80) {
        ASSERT_EQ(ch, ' ') << column << "," << line;
      }
    }
  }
}

TEST_F(BuiltForm, ShowThenGatherLeavesTheRecordAsItWas) {
  RegisterRecord records[2] = {PatternRecord(), {}};
  // Every byte, the leading bytes and length bytes included, gets b * 31 cut to a byte, so the
  // round trip must keep arbitrary values too.
  for (int b = 0; b < FormRecordLength; ++b) records[1].bytes[b] = static_cast<uint8_t>(b * 31);
  for (const RegisterRecord& original : records) {
    app.record = original;
    ShowRecord(app);
    GatherForm(app);
    EXPECT_EQ(std::memcmp(app.record.bytes, original.bytes, FormRecordLength), 0);
  }
}

TEST_F(BuiltForm, GatherTakesEveryFieldCellFromTheImageAndNoLengthByte) {
  app.record = PatternRecord();
  RegisterRecord before = app.record;
  for (int i = 1; i <= FormFieldCount; ++i) {
    const FieldDef& field = FormField(i);
    for (int k = 0; k < field.length; ++k) {
      // Writes 'a', 'b', ... cycling after 26 letters into every field cell of the image; the
      // record's length bytes are not touched here.
      app.screen_image[field.row - 1][field.column - 1 + k] = static_cast<uint8_t>('a' + k % 26);
    }
  }
  GatherForm(app);
  for (int i = 1; i <= FormFieldCount; ++i) {
    std::string expected;
    for (int k = 0; k < FormField(i).length; ++k) expected += static_cast<char>('a' + k % 26);
    EXPECT_EQ(FieldChars(app.record, i), expected) << "field " << i;
    EXPECT_EQ(FieldLengthByte(app.record, i), FieldLengthByte(before, i)) << "field " << i;
  }
  // The bytes before field 1's length byte are left as they were.
  EXPECT_EQ(std::memcmp(app.record.bytes, before.bytes, 4), 0);
}

TEST_F(BuiltForm, AControlCodeInAFieldDoesNotShiftTheCharactersAfterIt) {
  FillField(app.record, 5, std::string("\b\nxyz"));
  ShowRecord(app);
  EXPECT_EQ(ScreenText(console(), 3, 5, 3), "xyz");
  EXPECT_EQ(ImageText(app, 3, 3, 5), "\b\nxyz");
}

TEST_F(FormFixture, FormatDateTimeMakesElevenCharacterTimeAndNineOrTenCharacterDate) {
  struct Case {
    TimeOfDay time;
    CalendarDate date;
    const char* time_text;
    const char* date_text;
  } cases[] = {
      {{9, 5, 30, 7}, {1994, 3, 5}, " 9: 5:30: 7", "1994/ 3/5"},
      {{0, 0, 0, 0}, {2000, 1, 10}, " 0: 0: 0: 0", "2000/ 1/10"},
      {{23, 59, 59, 99}, {2026, 12, 31}, "23:59:59:99", "2026/12/31"},
      {{10, 10, 10, 10}, {1999, 10, 9}, "10:10:10:10", "1999/10/9"},
  };
  // Time parts are right-aligned in two cells (9 becomes " 9"), and so is the month. The day is
  // written unpadded, so day 5 gives a 9-character date and day 10 a 10-character one.
  for (const Case& c : cases) {
    fake.clock.time = c.time;
    fake.clock.date = c.date;
    FormatDateTime(app);
    EXPECT_EQ(app.time_text.Str(), c.time_text);
    EXPECT_EQ(app.date_text.Str(), c.date_text);
  }
}

TEST(AssignField, SetsTheLengthByteAndKeepsTheCharactersBehind) {
  RegisterRecord record;
  BlankRecord(record);
  FillField(record, field::PromptLine, std::string(75, 'z'));
  // Writes 71 characters and sets the length byte to 71, leaving the 4 'z's beyond untouched.
  AssignField(record, field::PromptLine, reinterpret_cast<const uint8_t*>(PromptText),
              std::strlen(PromptText));
  EXPECT_EQ(std::strlen(PromptText), 71u);
  EXPECT_EQ(FieldLengthByte(record, field::PromptLine), 71);
  EXPECT_EQ(FieldChars(record, field::PromptLine), std::string(PromptText) + "zzzz");

  const uint8_t long_text[] = "0123456789abcdef";
  // Sixteen bytes into the 10-character date are cut to 10 and never reach the time field's length
  // byte.
  AssignField(record, field::Date, long_text, 16);
  EXPECT_EQ(FieldLengthByte(record, field::Date), 10);
  EXPECT_EQ(FieldChars(record, field::Date), "0123456789");
  EXPECT_EQ(FieldLengthByte(record, field::Time), ' ');  // the next field is untouched
}

TEST_F(BuiltForm, NineCharacterDateShowsTheStoredTenthColumn) {
  const uint8_t stored[] = "1994/11/30";
  AssignField(app.record, field::Date, stored, 10);
  fake.clock.date = {1994, 3, 5};
  FormatDateTime(app);
  // The 9-character date overwrites only the first 9 stored cells, so the tenth still holds the
  // '0' of "1994/11/30".
  AssignField(app.record, field::Date, app.date_text.chars, app.date_text.length);
  ShowRecord(app);
  EXPECT_EQ(FieldLengthByte(app.record, field::Date), 9);
  // The screen shows all 10 cells, while displayed_record's string stops at the 9 counted by the
  // length byte.
  EXPECT_EQ(ScreenText(console(), 1, 1, 10), "1994/ 3/50");
  EXPECT_EQ(FieldString(app.displayed_record, field::Date), "1994/ 3/5");
}

}  // namespace
}  // namespace regform
