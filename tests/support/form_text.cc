/*
 * Turns console cells, the form's screen_image and a record's fields into strings that assertions
 * can compare at once. The field helpers find a field through FieldBytes, whose first byte is the
 * field's length byte and whose following bytes are its characters.
 */
#include "tests/support/form_text.h"

#include <algorithm>

namespace regform {

std::string ScreenText(const Console& console, int line, int column, int length) {
  std::string text;
  // Each cell contributes exactly one character, so the result always has `length` characters.
  for (int c = column; c < column + length; ++c) text += static_cast<char>(console.At(c, line).ch);
  return text;
}

std::string ScreenColours(const Console& console, int line, int column, int length) {
  std::string colours;
  for (int c = column; c < column + length; ++c) {
    int colour = console.At(c, line).text_colour;
    // Colour 7 gives '7' and colour 12 gives 'C'.
    colours += static_cast<char>(colour < 10 ? '0' + colour : 'A' + colour - 10);
  }
  return colours;
}

std::string ImageText(const FormApp& app, int line, int column, int length) {
  return std::string(reinterpret_cast<const char*>(&app.screen_image[line - 1][column - 1]),
                     length);
}

std::string FieldChars(const RegisterRecord& record, int field_number) {
  const uint8_t* bytes = FieldBytes(record, field_number);
  // Takes all the field's character bytes whatever the length byte says, so stale characters past
  // the length show too.
  return std::string(reinterpret_cast<const char*>(bytes + 1), RecordFieldOf(field_number).length);
}

std::string FieldString(const RegisterRecord& record, int field_number) {
  const uint8_t* bytes = FieldBytes(record, field_number);
  // A length byte larger than the field is cut; a byte of 200 on a 30-character field gives 30
  // characters.
  int size = std::min<int>(bytes[0], RecordFieldOf(field_number).length);
  return std::string(reinterpret_cast<const char*>(bytes + 1), size);
}

int FieldLengthByte(const RegisterRecord& record, int field_number) {
  return FieldBytes(record, field_number)[0];
}

void FillField(RegisterRecord& record, int field_number, const std::string& text) {
  uint8_t* chars = FieldBytes(record, field_number) + 1;
  int length = RecordFieldOf(field_number).length;
  for (int i = 0; i < length; ++i) {
    // Text longer than the field is cut, and shorter text is padded with blanks; the length byte
    // is not written.
    chars[i] = i < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[i]) : ' ';
  }
}

std::string RecordKey(const uint8_t* record, int field_number, int key_length) {
  const int offset = FieldOffset(field_number);
  // Same rule as FieldString but with the key length as the limit; a length byte of 0 gives an
  // empty key.
  const int length = std::min<int>(record[offset], key_length);
  return std::string(reinterpret_cast<const char*>(record + offset + 1), length);
}

}  // namespace regform
