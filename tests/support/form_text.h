// The form's screen, its character image and a record's fields as text, for
// assertions.
#pragma once

#include <string>

#include "form/form_app.h"
#include "platform/console.h"

namespace regform {

// Characters of the console from (column, line) on, `length` cells of one line.
std::string ScreenText(const Console& console, int line, int column = 1, int length = 80);
// Text colour of every cell of the span, one per character ('0' + colour for
// 0..9, 'A' + colour - 10 above), so that a whole span compares at once.
std::string ScreenColours(const Console& console, int line, int column, int length);

// Characters of screen_image from (column, line) on.
std::string ImageText(const FormApp& app, int line, int column = 1, int length = 80);

// The `length` characters of a field of a record (whatever its length byte says).
std::string FieldChars(const RegisterRecord& record, int field_number);
// The field taken as a length-prefixed string: its length byte and that many
// characters (cut to the field's length).
std::string FieldString(const RegisterRecord& record, int field_number);
int FieldLengthByte(const RegisterRecord& record, int field_number);
// Set the field's characters to `text` padded with blanks (cut to the field's
// length); the length byte is left alone, as the form leaves it.
void FillField(RegisterRecord& record, int field_number, const std::string& text);
// The field's key in a record image as the form makes it: its length byte's
// count of characters, cut to the key length.
std::string RecordKey(const uint8_t* record, int field_number, int key_length);

}  // namespace regform
