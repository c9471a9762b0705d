// The form of the register: where each field of the record stands on the
// screen and in which colour, the fixed parts drawn on the screen, and the
// operations that move data between the record buffer, the form's character
// image and the screen. The record's layout itself (field lengths and
// offsets) is register/record_layout.h's.

#include "form/form_definition.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace regform {

namespace {

// Row, column, colour letter and attribute of fields 1..34.
struct FieldPlace {
  int16_t row;
  int16_t column;
  char colour_letter;
  char attribute;
};
constexpr FieldPlace FieldPlaces[FormFieldCount] = {
    {1, 1, 'Y', 'P'},    // 1 date
    {1, 69, 'Y', 'P'},   // 2 time
    {2, 10, 'G', ' '},   // 3 entry
    {2, 21, 'W', ' '},   // 4 title
    {3, 3, 'W', ' '},    // 5 line_3
    {4, 21, 'R', ' '},   // 6 registration_fee
    {4, 59, 'W', ' '},   // 7 register_to_1
    {5, 59, 'W', ' '},   // 8 register_to_2
    {6, 21, 'W', ' '},   // 9 description_1
    {6, 59, 'W', ' '},   // 10 register_to_3
    {7, 3, 'W', ' '},    // 11 description_2
    {7, 59, 'W', ' '},   // 12 register_to_4
    {8, 3, 'W', ' '},    // 13 description_3
    {8, 59, 'W', ' '},   // 14 register_to_5
    {9, 3, 'W', ' '},    // 15 description_4
    {10, 3, 'W', ' '},   // 16 line_10
    {11, 12, 'W', ' '},  // 17 name
    {11, 46, 'W', ' '},  // 18 ssn
    {11, 58, 'W', ' '},  // 19 line_11
    {12, 12, 'W', ' '},  // 20 address
    {13, 12, 'W', ' '},  // 21 city
    {13, 37, 'W', ' '},  // 22 st
    {13, 46, 'W', ' '},  // 23 zip
    {13, 65, 'W', ' '},  // 24 phone
    {14, 3, 'W', ' '},   // 25 line_14
    {15, 3, 'W', ' '},   // 26 line_15
    {16, 3, 'W', ' '},   // 27 line_16
    {17, 3, 'W', ' '},   // 28 line_17
    {18, 3, 'W', ' '},   // 29 line_18
    {19, 3, 'W', ' '},   // 30 line_19
    {20, 3, 'W', ' '},   // 31 line_20
    {21, 3, 'W', ' '},   // 32 line_21
    {22, 3, 'W', ' '},   // 33 line_22
    {23, 3, 'W', 'P'},   // 34 prompt_line
};

// The field table: each field's place with its length from the record
// layout.
constexpr std::array<FieldDef, FormFieldCount> MakeFormFields() {
  std::array<FieldDef, FormFieldCount> fields{};
  for (int i = 0; i < FormFieldCount; ++i) {
    const FieldPlace& place = FieldPlaces[i];
    fields[i] = FieldDef{place.row, place.column, RecordFields[i].length, place.colour_letter,
                         place.attribute};
  }
  return fields;
}
constexpr std::array<FieldDef, FormFieldCount> FormFields = MakeFormFields();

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
