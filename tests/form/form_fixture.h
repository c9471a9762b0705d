// Test fixture for the form application: a fake platform and a fresh
// FormApp on it, plus helpers to read the screen, screen_image and the
// fields of a record as text.
//
// The fixture draws nothing and starts no engine: a test calls what it needs
// (BuildForm, StartFormEngine, the database files, ...).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "form/form_app.h"
#include "platform/testing/fake_platform.h"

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

class FormFixture : public ::testing::Test {
 protected:
  FormFixture();

  // Queue keys: text as ordinary codes, extended keys as 0 + scan code.
  void Type(const std::string& text) { fake.keyboard.PushText(text); }
  void Press(uint8_t code) { fake.keyboard.Push(code); }
  void PressExtended(uint8_t scan_code) { fake.keyboard.PushExtended(scan_code); }

  FakePlatform fake;

 private:
  std::unique_ptr<FormApp> app_storage_;

 protected:
  FormApp& app;  // fresh, value-initialised, platform set to the fake
};

}  // namespace regform
