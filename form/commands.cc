// Command dispatch and the record commands. The key that ended the edit
// chooses a command letter; the field that holds the cursor chooses the index
// (ENTRY unless the cursor is on TITLE) and the key field; the letter and the
// field choose the lookup. The command then reads, adds, rewrites or removes
// the record and leaves its message in MessageLine. Add, Update and Delete
// end with a flush of all three database files, so that every change is on
// disk before the user presses another key.

#include "form/commands.h"

#include <cstring>

#include "engine/key_search.h"
#include "engine/key_update.h"
#include "form/database_files.h"
#include "form/form_definition.h"
#include "form/printing.h"
#include "form/utilities.h"

namespace regform {

namespace {

constexpr uint8_t EnterKey = 13;

// Command keys: LastKey as the field editor leaves it -> command letter.
// F10 is handled before this table (it runs the utility menu directly).
struct CommandKey {
  uint8_t last_key;
  char letter;
};
constexpr CommandKey CommandKeys[] = {
    {EnterKey, 'S'},  // Get
    {60, 'N'},        // F2: Next
    {81, 'N'},        // PgDn: Next
    {61, 'P'},        // F3: Prev
    {73, 'P'},        // PgUp: Prev
    {62, 'F'},        // F4: Find
    {63, 'L'},        // F5: List
    {64, 'A'},        // F6: Add
    {65, 'U'},        // F7: Update
    {66, 'D'},        // F8: Delete
};
constexpr uint8_t UtilKey = 68;  // F10

// Index and key field by the field of the cursor.
struct IndexChoice {
  KeyIndex FormApp::*index;
  int key_field;
};
IndexChoice ChooseIndex(int current_field) {
  if (current_field == field::Title) return {&FormApp::title_index, field::Title};
  return {&FormApp::entry_index, field::Entry};
}

// Lookups by command letter; the letters F and S differ only off the key
// fields, where Find looks the ENTRY up exactly.
using Lookup = void (*)(KeyIndex&, RecordNumber&, uint8_t*);
struct LookupRow {
  char letter;
  Lookup on_key_field;  // cursor on ENTRY or TITLE
  Lookup elsewhere;     // any other field
};
constexpr LookupRow Lookups[] = {
    {'S', FindExactKey, FindExactKey},   {'A', FindExactKey, FindExactKey},
    {'U', FindExactKey, FindExactKey},   {'D', FindExactKey, FindExactKey},
    {'N', StepNextKey, StepNextKey},     {'P', StepPrevKey, StepPrevKey},
    {'F', FindNearestKey, FindExactKey}, {'L', nullptr, nullptr},
};

Lookup ChooseLookup(char letter, int current_field) {
  bool on_key_field = current_field == field::Entry || current_field == field::Title;
  for (const LookupRow& row : Lookups) {
    if (row.letter == letter) return on_key_field ? row.on_key_field : row.elsewhere;
  }
  return nullptr;
}

// Messages of the commands that read a record: found, not found.
struct ReadMessages {
  char letter;
  const char* found;
  const char* not_found;
};
constexpr ReadMessages ReadCommandMessages[] = {
    {'S', "Record Found", "Record Not Found"},
    {'N', "Next Record Found", "The End of the Database Has Been Reached"},
    {'P', "Prev Record Found", "The Begining of the Database Has Been reached"},
    {'F', "Search Record Found", "Search Record Not Found"},
};

char CommandLetterOf(uint8_t last_key) {
  for (const CommandKey& key : CommandKeys) {
    if (key.last_key == last_key) return key.letter;
  }
  return ' ';
}

// KeyBuffer := the key field as a length-prefixed string, cut to 57. The
// engine shortens it further to the index's key length.
void SetKeyBuffer(FormApp& app, int key_field) {
  const uint8_t* field_bytes = FieldBytes(app.record, key_field);
  app.key_buffer.Assign(field_bytes + 1, field_bytes[0]);
}

void ReadCommand(FormApp& app, const ReadMessages& messages) {
  if (LastOpOk()) {
    ReadRecord(app.register_data, app.current_record, &app.record);
    app.message_line.Assign(messages.found);
  } else {
    app.message_line.Assign(messages.not_found);
  }
}

void AddCommand(FormApp& app) {
  AddRecord(app);
  app.message_line.Assign("Record Has Been Added");
  FlushFormFiles(app);
}

// A key field of a record as a length-prefixed string cut to the field's
// length, as the form shows it: a length byte of 32 in a two-character ENTRY
// reads as 2.
struct FieldKey {
  uint8_t bytes[KeyBufferCapacity + 1];
};
FieldKey ShownKey(const RegisterRecord& record, int field_number) {
  FieldKey key{};
  const uint8_t* field_bytes = FieldBytes(record, field_number);
  int length = FormField(field_number).length;
  key.bytes[0] = static_cast<uint8_t>(field_bytes[0] < length ? field_bytes[0] : length);
  std::memcpy(key.bytes + 1, field_bytes + 1, key.bytes[0]);
  return key;
}

bool SameString(const uint8_t* a, const uint8_t* b) {
  return a[0] == b[0] && std::memcmp(a + 1, b + 1, a[0]) == 0;
}

// Replaces the record's key in an index when the form changed it. The old
// key is the stored record's, so the index entry that is taken out is the
// one the record really has, whichever record the form showed before.
void ReplaceKey(FormApp& app, KeyIndex& index, int key_field, FieldKey old_key) {
  uint8_t* new_key = FieldBytes(app.record, key_field);
  if (SameString(old_key.bytes, new_key)) return;
  RemoveKey(index, app.current_record, old_key.bytes);
  InsertKey(index, app.current_record, new_key);
}

void UpdateCommand(FormApp& app) {
  if (!LastOpOk()) {
    app.message_line.Assign("Update Record Not Found");
  } else {
    ReadRecord(app.register_data, app.current_record, &app.record);
    FieldKey old_entry = ShownKey(app.record, field::Entry);
    FieldKey old_title = ShownKey(app.record, field::Title);
    GatherForm(app);
    WriteRecord(app.register_data, app.current_record, &app.record);
    ReplaceKey(app, app.entry_index, field::Entry, old_entry);
    ReplaceKey(app, app.title_index, field::Title, old_title);
    app.message_line.Assign("Record Has Been Updated");
  }
  FlushFormFiles(app);
}

// Removes the keys of the stored record (which the indexes hold for it, even
// when the form shows other text in its key fields), then the record.
void DeleteCommand(FormApp& app) {
  if (!LastOpOk()) {
    app.message_line.Assign("Delete Record Not Found");
  } else {
    RegisterRecord stored;
    ReadRecord(app.register_data, app.current_record, &stored);
    RemoveKey(app.entry_index, app.current_record, FieldBytes(stored, field::Entry));
    RemoveKey(app.title_index, app.current_record, FieldBytes(stored, field::Title));
    RemoveRecord(app.register_data, app.current_record);
    app.message_line.Assign("Record Has Been Deleted");
    BlankRecord(app.record);
  }
  FlushFormFiles(app);
}

void RunCommand(FormApp& app) {
  for (const ReadMessages& messages : ReadCommandMessages) {
    if (messages.letter == app.command_letter) return ReadCommand(app, messages);
  }
  switch (app.command_letter) {
    case 'L':
      return PrintForm(app);
    case 'A':
      return AddCommand(app);
    case 'U':
      return UpdateCommand(app);
    case 'D':
      return DeleteCommand(app);
  }
}

}  // namespace

void AddRecord(FormApp& app) {
  InsertRecord(app.register_data, app.current_record, &app.record);
  InsertKey(app.entry_index, app.current_record, FieldBytes(app.record, field::Entry));
  InsertKey(app.title_index, app.current_record, FieldBytes(app.record, field::Title));
}

void LoadFirstRecord(FormApp& app) {
  app.current_record = 1;
  app.key_buffer.Assign("01");
  FindExactKey(app.entry_index, app.current_record, app.key_buffer.Raw());
  if (LastOpOk()) ReadRecord(app.register_data, app.current_record, &app.record);
}

void DispatchCommand(FormApp& app) {
  if (app.last_key == UtilKey) return UtilityMenu(app);
  app.command_letter = CommandLetterOf(app.last_key);
  if (app.command_letter == ' ') return;

  IndexChoice choice = ChooseIndex(app.current_field);
  SetKeyBuffer(app, choice.key_field);
  if (Lookup lookup = ChooseLookup(app.command_letter, app.current_field)) {
    lookup(app.*choice.index, app.current_record, app.key_buffer.Raw());
  }
  RunCommand(app);
}

}  // namespace regform
