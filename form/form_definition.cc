// The form of the register: its field table, the record layout and the fixed
// parts drawn on the screen.
//
// Record layout (RegisterRecord, 1396 bytes, the same in memory, in
// REGISTER.DAT and in REGISTER.Lod):
//
//   offset 0, 4 bytes   chain_link: written by the record file when the slot
//                       is removed; a record made on the form holds blanks.
//   offset 4 on         fields 1..34 in field order, each one length byte
//                       followed by exactly `length` characters.
//
// The offset of field i's length byte is 4 + the sum of (length + 1) over the
// fields before it. The form treats every field as exactly `length`
// characters; a length byte changes only when the field is assigned as a
// whole string (date, time and prompt_line on every cycle), or when the
// engine shortens a key field handed to it.

#include "form/form_definition.h"

#include <cstdio>
#include <cstring>

namespace regform {

namespace {

// Row, column, length, colour letter, attribute and name of fields 1..34.
constexpr FieldDef FormFields[FormFieldCount] = {
    {1, 1, 10, 'Y', 'P', "date"},               // 1
    {1, 69, 11, 'Y', 'P', "time"},              // 2
    {2, 10, 2, 'G', ' ', "entry"},              // 3
    {2, 21, 57, 'W', ' ', "title"},             // 4
    {3, 3, 75, 'W', ' ', "line_3"},             // 5
    {4, 21, 10, 'R', ' ', "registration_fee"},  // 6
    {4, 59, 20, 'W', ' ', "register_to_1"},     // 7
    {5, 59, 20, 'W', ' ', "register_to_2"},     // 8
    {6, 21, 21, 'W', ' ', "description_1"},     // 9
    {6, 59, 20, 'W', ' ', "register_to_3"},     // 10
    {7, 3, 39, 'W', ' ', "description_2"},      // 11
    {7, 59, 20, 'W', ' ', "register_to_4"},     // 12
    {8, 3, 39, 'W', ' ', "description_3"},      // 13
    {8, 59, 20, 'W', ' ', "register_to_5"},     // 14
    {9, 3, 39, 'W', ' ', "description_4"},      // 15
    {10, 3, 76, 'W', ' ', "line_10"},           // 16
    {11, 12, 25, 'W', ' ', "name"},             // 17
    {11, 46, 11, 'W', ' ', "ssn"},              // 18
    {11, 58, 21, 'W', ' ', "line_11"},          // 19
    {12, 12, 25, 'W', ' ', "address"},          // 20
    {13, 12, 20, 'W', ' ', "city"},             // 21
    {13, 37, 2, 'W', ' ', "st"},                // 22
    {13, 46, 11, 'W', ' ', "zip"},              // 23
    {13, 65, 14, 'W', ' ', "phone"},            // 24
    {14, 3, 75, 'W', ' ', "line_14"},           // 25
    {15, 3, 75, 'W', ' ', "line_15"},           // 26
    {16, 3, 75, 'W', ' ', "line_16"},           // 27
    {17, 3, 75, 'W', ' ', "line_17"},           // 28
    {18, 3, 75, 'W', ' ', "line_18"},           // 29
    {19, 3, 75, 'W', ' ', "line_19"},           // 30
    {20, 3, 75, 'W', ' ', "line_20"},           // 31
    {21, 3, 75, 'W', ' ', "line_21"},           // 32
    {22, 3, 75, 'W', ' ', "line_22"},           // 33
    {23, 3, 75, 'W', 'P', "prompt_line"},       // 34
};

constexpr int OffsetOf(int field_number) {
  int offset = 4;
  for (int i = 1; i < field_number; ++i) offset += FormFields[i - 1].length + 1;
  return offset;
}

static_assert(OffsetOf(FormFieldCount + 1) == FormRecordLength,
              "the fields must fill the 1396-byte record exactly");
static_assert(sizeof(RegisterRecord) == FormRecordLength);

// A label of a fixed text line and the column of its first character.
struct Label {
  int column;
  const char* text;
};

struct FixedLine {
  int line;
  Label labels[4];
};

// The labelled lines, drawn in this order; unlisted characters are blanks.
constexpr FixedLine FixedLines[] = {
    {1, {{31, "REGISTER"}, {42, "FORM"}}},
    {2, {{3, "ENTRY:"}, {13, "TITLE:"}}},
    {4, {{3, "REGISTRATION FEE:"}, {46, "REGISTER TO:"}}},
    {6, {{3, "DESCRIPTION:"}}},
    {11, {{3, "NAME:"}, {41, "SSN:"}}},
    {12, {{3, "ADDRESS:"}}},
    {13, {{3, "CITY:"}, {33, "ST:"}, {41, "ZIP:"}, {58, "PHONE:"}}},
};

constexpr int KeyLineNumber = 24;
constexpr char KeyLine[] =
    " Ent-Get  F2-Next  F3-Prev  F4-Find  F5-List  F6-Add  F7-Updt  F8-Del F10-Util  ";
static_assert(sizeof(KeyLine) - 1 == ScreenColumns);

constexpr int FrameColour = 4;
constexpr uint8_t FrameTopLeft = 201, FrameTopRight = 187, FrameBottomLeft = 200,
                  FrameBottomRight = 188, FrameHorizontal = 205, FrameVertical = 186;
constexpr int FrameRight = 79;

void PutAt(Console& console, int column, int line, uint8_t ch) {
  console.GotoXY(column, line);
  console.Write(ch);
}

// Columns 1..79 of a fixed line go into screen_image by way of
// message_line (which cuts the text to 79); all 80 go onto the screen.
void DrawFixedLine(FormApp& app, int line, const uint8_t (&text)[ScreenColumns]) {
  app.message_line.Assign(text, ScreenColumns);
  std::memcpy(app.screen_image[line - 1], app.message_line.chars, app.message_line.length);
  Console& console = *app.platform->console;
  console.GotoXY(1, line);
  console.Write(text, ScreenColumns);
}

void DrawLabelledLines(FormApp& app) {
  for (const FixedLine& fixed : FixedLines) {
    uint8_t text[ScreenColumns];
    std::memset(text, ' ', sizeof text);
    for (const Label& label : fixed.labels) {
      if (label.text == nullptr) continue;
      std::memcpy(text + label.column - 1, label.text, std::strlen(label.text));
    }
    DrawFixedLine(app, fixed.line, text);
  }
}

void DrawFrame(Console& console) {
  console.SetTextColour(FrameColour);
  for (int line : {1, ScreenLines}) {
    PutAt(console, 1, line, line == 1 ? FrameTopLeft : FrameBottomLeft);
    for (int column = 2; column < FrameRight; ++column)
      PutAt(console, column, line, FrameHorizontal);
    PutAt(console, FrameRight, line, line == 1 ? FrameTopRight : FrameBottomRight);
  }
  for (int line = 2; line < ScreenLines; ++line) {
    PutAt(console, 1, line, FrameVertical);
    PutAt(console, FrameRight, line, FrameVertical);
  }
}

// Writes the non-blank span of line 1 of screen_image (the title) again,
// in the current colour, over the top edge of the frame.
void RedrawTitle(FormApp& app) {
  const uint8_t* top = app.screen_image[0];
  int last = FrameRight;
  while (top[last - 1] == ' ' && last > 1) --last;
  int first = 1;
  while (top[first - 1] == ' ' && first < ScreenColumns) ++first;
  if (first > last) return;
  Console& console = *app.platform->console;
  console.GotoXY(first, 1);
  console.Write(top + first - 1, last - first + 1);
}

}  // namespace

const char* const PromptText =
    "Depress F5 to Print when Filled out - ESC To Exit - F2 For Other titles";

int FieldOffset(int field_number) {
  return OffsetOf(field_number);
}

uint8_t* FieldBytes(RegisterRecord& record, int field_number) {
  return record.bytes + FieldOffset(field_number);
}

const uint8_t* FieldBytes(const RegisterRecord& record, int field_number) {
  return record.bytes + FieldOffset(field_number);
}

const FieldDef& FormField(int field_number) {
  return FormFields[field_number - 1];
}

int ShowColour(char colour_letter) {
  switch (colour_letter) {
    case 'B':
      return 1;
    case 'C':
      return 3;
    case 'G':
      return 2;
    case 'R':
      return 4;
    case 'Y':
      return 14;
    default:
      return 15;
  }
}

void BlankRecord(RegisterRecord& record) {
  std::memset(record.bytes, ' ', FormRecordLength);
}

void AssignField(RegisterRecord& record, int field_number, const uint8_t* text, size_t size) {
  uint8_t* bytes = FieldBytes(record, field_number);
  size_t length = static_cast<size_t>(FormField(field_number).length);
  size_t kept = size < length ? size : length;
  bytes[0] = static_cast<uint8_t>(kept);
  std::memmove(bytes + 1, text, kept);
}

void BuildForm(FormApp& app) {
  for (int i = 1; i <= FormFieldCount; ++i) app.field_table[i] = FormField(i);
  app.first_field = 1;
  app.field_count = FormFieldCount;
  app.current_field = 1;
  app.edit_active = true;

  BlankRecord(app.record);
  std::memset(app.screen_image, ' ', sizeof app.screen_image);

  Console& console = *app.platform->console;
  console.SetBackgroundColour(0);
  console.SetTextColour(1);
  console.ClearWindow();
  DrawLabelledLines(app);

  console.SetTextColour(1);
  uint8_t key_line[ScreenColumns];
  std::memcpy(key_line, KeyLine, ScreenColumns);
  DrawFixedLine(app, KeyLineNumber, key_line);

  DrawFrame(console);
  RedrawTitle(app);
}

void FormatDateTime(FormApp& app) {
  TimeOfDay time = app.platform->clock->Now();
  char text[48];
  int size = std::snprintf(text, sizeof text, "%2d:%2d:%2d:%2d", time.hour, time.minute,
                           time.second, time.hundredths);
  app.time_text.Assign(reinterpret_cast<const uint8_t*>(text), static_cast<size_t>(size));

  CalendarDate date = app.platform->clock->Today();
  size = std::snprintf(text, sizeof text, "%d/%2d/%d", date.year, date.month, date.day);
  app.date_text.Assign(reinterpret_cast<const uint8_t*>(text), static_cast<size_t>(size));
}

void ShowRecord(FormApp& app) {
  for (int i = 1; i <= FormFieldCount; ++i) {
    const uint8_t* source = FieldBytes(app.record, i);
    uint8_t* shown = FieldBytes(app.displayed_record, i);
    int length = FormField(i).length;
    int kept = source[0] < length ? source[0] : length;
    shown[0] = static_cast<uint8_t>(kept);
    std::memmove(shown + 1, source + 1, static_cast<size_t>(kept));
  }

  Console& console = *app.platform->console;
  for (int i = 1; i <= FormFieldCount; ++i) {
    const FieldDef& field = FormField(i);
    const uint8_t* source = FieldBytes(app.record, i) + 1;
    uint8_t* shown = FieldBytes(app.displayed_record, i) + 1;
    console.SetTextColour(ShowColour(field.colour_letter));
    for (int k = 0; k < field.length; ++k) {
      int column = field.column + k;
      app.screen_image[field.row - 1][column - 1] = source[k];
      // Positioned per cell: a control code stored in a field moves the
      // console's cursor instead of showing, and must not shift the rest.
      PutAt(console, column, field.row, source[k]);
      shown[k] = source[k];
    }
  }
}

void GatherForm(FormApp& app) {
  for (int i = 1; i <= FormFieldCount; ++i) {
    const FieldDef& field = FormField(i);
    uint8_t* chars = FieldBytes(app.record, i) + 1;
    std::memcpy(chars, &app.screen_image[field.row - 1][field.column - 1],
                static_cast<size_t>(field.length));
  }
}

}  // namespace regform
