// The field editor. Keys arrive one code at a time; a 0 announces an
// extended key whose scan code follows. Cursor keys move between the fields
// of the field table in field-number order, never resting on a protected
// ('P') field; any other ordinary code is typed at the cursor, stored in the
// screen_image and echoed (as a blank in an 'N' field); F1..F10, PgUp, PgDn,
// Enter, Esc and Ctrl-D end the edit.
//
// What is stored is what the screen shows. Back Space erases the character
// before the cursor: the cursor goes one column back and that cell becomes a
// blank, on the screen and in screen_image (from a field's first column it
// goes to the start of the previous field and erases nothing). A code the
// console would act on instead of showing (the bell, a line feed) stores
// nothing and only beeps. Every other control code is a character of the PC
// character set and is typed like any other.

#include "form/field_editor.h"

#include "platform/key_codes.h"
#include "platform/keyboard.h"

namespace regform {

namespace {

constexpr uint8_t TypedLastKey = 32;

// A field of the table; a number outside the table reads as an empty,
// ordinary field, so that no state can index past it.
const FieldDef& Field(const FormApp& app, int field_number) {
  static const FieldDef no_field;
  if (field_number < 0 || field_number > MaxFields) return no_field;
  return app.field_table[field_number];
}

bool Protected(const FormApp& app, int field_number) {
  return Field(app, field_number).attribute == 'P';
}

int LastColumn(const FieldDef& field) {
  return field.column + field.length - 1;
}

Console& TheConsole(FormApp& app) {
  return *app.platform->console;
}

void GoToFieldStart(FormApp& app) {
  const FieldDef& field = Field(app, app.current_field);
  TheConsole(app).GotoXY(field.column, field.row);
}

void NextField(FormApp& app) {
  if (app.current_field < app.field_count) {
    ++app.current_field;
    SettleField(app);
  }
  GoToFieldStart(app);
}

void PreviousField(FormApp& app) {
  if (app.current_field > app.first_field) {
    --app.current_field;
    app.skip_backward = true;
    SettleField(app);
  }
  GoToFieldStart(app);
}

// After the cursor moved within its line: a column outside the current
// field's extent moves to the neighbouring field's start.
void FollowCursorColumn(FormApp& app) {
  const FieldDef& field = Field(app, app.current_field);
  int column = TheConsole(app).WhereX();
  if (column < field.column) {
    PreviousField(app);
  } else if (column > LastColumn(field)) {
    NextField(app);
  }
}

// Stores the code in screen_image at the cursor and writes it there (a
// blank in an 'N' field); the cursor moves one column on.
void PutCharacter(FormApp& app, uint8_t code) {
  Console& console = TheConsole(app);
  int line = console.CursorLine(), column = console.CursorColumn();
  if (line >= 1 && line <= ScreenLines && column >= 1 && column <= ScreenColumns) {
    app.screen_image[line - 1][column - 1] = code;
  }
  console.Write(Field(app, app.current_field).attribute == 'N' ? static_cast<uint8_t>(' ') : code);
}

void EraseBack(FormApp& app) {
  Console& console = TheConsole(app);
  if (console.WhereX() <= Field(app, app.current_field).column) {
    PreviousField(app);
    return;
  }
  const int column = console.WhereX() - 1, line = console.WhereY();
  console.GotoXY(column, line);
  PutCharacter(app, ' ');
  console.GotoXY(column, line);
}

void TypeCharacter(FormApp& app, uint8_t code) {
  if (code == key::Backspace) {
    EraseBack(app);
  } else if (!Console::Shows(code)) {
    TheConsole(app).RingBell();
  } else {
    PutCharacter(app, code);
    FollowCursorColumn(app);
  }
}

void HandleExtendedKey(FormApp& app, uint8_t scan_code) {
  Console& console = TheConsole(app);
  switch (scan_code) {
    case key::ShiftTab:
    case key::Up:
      PreviousField(app);
      break;
    case key::Down:
      NextField(app);
      break;
    case key::Home:
      app.current_field = app.first_field;
      SettleField(app);
      GoToFieldStart(app);
      break;
    case key::End:
      app.current_field = app.field_count;
      app.skip_backward = true;
      SettleField(app);
      GoToFieldStart(app);
      break;
    case key::Left:
      if (console.WhereX() > 1) console.GotoXY(console.WhereX() - 1, console.WhereY());
      if (console.WhereX() < Field(app, app.current_field).column) PreviousField(app);
      break;
    case key::Right:
      if (console.WhereX() < ScreenColumns) console.GotoXY(console.WhereX() + 1, console.WhereY());
      if (console.WhereX() > LastColumn(Field(app, app.current_field))) NextField(app);
      break;
    case key::PgUp:
    case key::PgDn:
      app.edit_active = false;
      break;
    default:
      if (scan_code >= key::F1 && scan_code <= key::F10) app.edit_active = false;
      break;
  }
}

void HandleOrdinaryKey(FormApp& app, uint8_t code) {
  switch (code) {
    case key::Tab:
      NextField(app);
      break;
    case key::Enter:
    case key::Esc:
      app.edit_active = false;
      break;
    default:
      TypeCharacter(app, code);
      break;
  }
}

void KeepFieldInRange(FormApp& app) {
  if (app.current_field < app.first_field) {
    app.current_field = app.first_field;
    SettleField(app);
  } else if (app.current_field > app.field_count) {
    app.current_field = app.field_count;
    SettleField(app);
  }
}

void HandleKey(FormApp& app) {
  app.skip_backward = false;
  Keyboard& keyboard = *app.platform->keyboard;
  uint8_t first_code = keyboard.ReadKey();
  if (first_code == key::ExtendedPrefix) {
    uint8_t second_code = keyboard.ReadKey();
    HandleExtendedKey(app, second_code);
    KeepFieldInRange(app);
    app.last_key = second_code;
  } else {
    HandleOrdinaryKey(app, first_code);
    KeepFieldInRange(app);
    bool command = first_code == key::Tab || first_code == key::Enter || first_code == key::Esc;
    app.last_key = command ? first_code : TypedLastKey;
  }
  if (first_code == key::CtrlD || first_code == key::Enter || first_code == key::Esc) {
    app.edit_active = false;
  }
}

}  // namespace

int EditorColour(char colour_letter) {
  switch (colour_letter) {
    case 'K':
      return 0;
    case 'B':
      return 1;
    case 'G':
      return 2;
    case 'C':
      return 3;
    case 'R':
      return 4;
    case 'M':
      return 5;
    case 'Y':
      return 14;
    case 'W':
      return 15;
    default:
      return -1;
  }
}

void SettleField(FormApp& app) {
  // The upper bound is kept here too, so that a field number left out of
  // range by a caller never indexes past the field table.
  if (app.current_field < app.first_field) app.current_field = app.first_field;
  if (app.current_field > app.field_count) app.current_field = app.field_count;
  if (app.skip_backward) {
    while (Protected(app, app.current_field) && app.current_field > app.first_field) {
      --app.current_field;
    }
  }
  if (app.current_field == app.first_field && Protected(app, app.current_field)) {
    ++app.current_field;
    app.skip_backward = false;
  }
  if (app.current_field == app.field_count && Protected(app, app.current_field)) {
    --app.current_field;
    app.skip_backward = true;
  }
  while (Protected(app, app.current_field) && app.first_field < app.current_field &&
         app.current_field < app.field_count) {
    ++app.current_field;
  }
  int colour = EditorColour(Field(app, app.current_field).colour_letter);
  if (colour >= 0) TheConsole(app).SetTextColour(colour);
}

void EditFields(FormApp& app) {
  app.skip_backward = false;
  app.edit_active = true;
  SettleField(app);
  GoToFieldStart(app);
  while (app.edit_active) HandleKey(app);
}

}  // namespace regform
