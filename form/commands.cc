// Command dispatch and the record commands. The key that ended the edit
// chooses a command from one table (Commands, at the end): its letter, its
// lookups, what it runs and its messages. The field that holds the cursor
// chooses the index (ENTRY unless the cursor is on TITLE) and the key field,
// and whether the lookup is the one on a key field or the one elsewhere. The
// command then reads, adds, rewrites or removes the record and leaves its
// message in message_line. Add, Update and Delete end with a flush of all
// three database files, so that every change is on disk before the user
// presses another key.

#include "form/commands.h"

#include <cstring>

#include "engine/key_search.h"
#include "engine/key_update.h"
#include "form/database_files.h"
#include "form/form_definition.h"
#include "form/printing.h"
#include "form/utilities.h"
#include "platform/key_codes.h"

namespace regform {

namespace {

using Lookup = void (*)(KeyIndex&, RecordNumber&, uint8_t*);

// A command: the keys that choose it (last_key as the field editor leaves
// it), its letter, the lookup on the chosen index with the cursor on ENTRY or
// TITLE and elsewhere (nullptr: none), what it runs and its messages.
struct Command {
  int key;
  int other_key;  // NoKey when the command has one key only
  char letter;
  Lookup on_key_field;
  Lookup elsewhere;
  void (*run)(FormApp& app, const Command& command);
  const char* found;      // the lookup succeeded; Add's message whatever it found
  const char* not_found;  // the lookup failed
};
constexpr int NoKey = -1;  // no last_key (a byte) equals it

// Index and key field by the field of the cursor.
struct IndexChoice {
  KeyIndex FormApp::*index;
  int key_field;
};
IndexChoice ChooseIndex(int current_field) {
  if (current_field == field::Title) return {&FormApp::title_index, field::Title};
  return {&FormApp::entry_index, field::Entry};
}

Lookup ChooseLookup(const Command& command, int current_field) {
  bool on_key_field = current_field == field::Entry || current_field == field::Title;
  return on_key_field ? command.on_key_field : command.elsewhere;
}

// key_buffer := the key field as a length-prefixed string, cut to 57. The
// engine shortens it further to the index's key length.
void SetKeyBuffer(FormApp& app, int key_field) {
  const uint8_t* field_bytes = FieldBytes(app.record, key_field);
  app.key_buffer.Assign(field_bytes + 1, field_bytes[0]);
}

// Get, Next, Prev and Find.
void ReadCommand(FormApp& app, const Command& command) {
  if (LastOpOk()) {
    ShowStoredRecord(app, app.current_record);
    app.message_line.Assign(command.found);
  } else {
    app.message_line.Assign(command.not_found);
  }
}

void ListCommand(FormApp& app, const Command&) {
  PrintForm(app);
}

void AddCommand(FormApp& app, const Command& command) {
  AddRecord(app);
  app.shown_record = app.current_record;
  app.message_line.Assign(command.found);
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

void UpdateCommand(FormApp& app, const Command& command) {
  if (!LastOpOk()) {
    app.message_line.Assign(command.not_found);
  } else {
    ReadRecord(app.register_data, app.current_record, &app.record);
    FieldKey old_entry = ShownKey(app.record, field::Entry);
    FieldKey old_title = ShownKey(app.record, field::Title);
    GatherForm(app);
    WriteRecord(app.register_data, app.current_record, &app.record);
    ReplaceKey(app, app.entry_index, field::Entry, old_entry);
    ReplaceKey(app, app.title_index, field::Title, old_title);
    app.shown_record = app.current_record;
    app.message_line.Assign(command.found);
  }
  FlushFormFiles(app);
}

// Removes the keys of the stored record (which the indexes hold for it, even
// when the form shows other text in its key fields), then the record.
void DeleteCommand(FormApp& app, const Command& command) {
  if (!LastOpOk()) {
    app.message_line.Assign(command.not_found);
  } else {
    RegisterRecord stored;
    ReadRecord(app.register_data, app.current_record, &stored);
    RemoveKey(app.entry_index, app.current_record, FieldBytes(stored, field::Entry));
    RemoveKey(app.title_index, app.current_record, FieldBytes(stored, field::Title));
    RemoveRecord(app.register_data, app.current_record);
    app.message_line.Assign(command.found);
    BlankRecord(app.record);
    app.shown_record = 0;
  }
  FlushFormFiles(app);
}

// F10 is not here: it runs the utility menu before any lookup. Find differs
// from Get only off the key fields, where it looks the ENTRY up exactly.
constexpr Command Commands[] = {
    {key::Enter, NoKey, 'S', FindExactKey, FindExactKey, ReadCommand, "Record Found",
     "Record Not Found"},
    {key::F2, key::PgDn, 'N', StepNextKey, StepNextKey, ReadCommand, "Next Record Found",
     "The End of the Database Has Been Reached"},
    {key::F3, key::PgUp, 'P', StepPrevKey, StepPrevKey, ReadCommand, "Prev Record Found",
     "The Begining of the Database Has Been reached"},
    {key::F4, NoKey, 'F', FindNearestKey, FindExactKey, ReadCommand, "Search Record Found",
     "Search Record Not Found"},
    {key::F5, NoKey, 'L', nullptr, nullptr, ListCommand, nullptr, nullptr},
    {key::F6, NoKey, 'A', FindExactKey, FindExactKey, AddCommand, "Record Has Been Added", nullptr},
    {key::F7, NoKey, 'U', FindExactKey, FindExactKey, UpdateCommand, "Record Has Been Updated",
     "Update Record Not Found"},
    {key::F8, NoKey, 'D', FindExactKey, FindExactKey, DeleteCommand, "Record Has Been Deleted",
     "Delete Record Not Found"},
};

// Among equal keys the exact lookup finds the one with the lowest record
// number. When the form shows a stored record that the chosen index holds
// under the very key looked up, Update and Delete are meant for that record,
// not for another one with the same key that the user may never have seen:
// the equal keys are stepped through (they lie in record-number order) up to
// the record shown. Any other key, or a record shown that the index does not
// hold under it, leaves the lookup's answer as it was.
void PreferShownRecord(FormApp& app, KeyIndex& index) {
  const RecordNumber shown = app.shown_record;
  if (!LastOpOk() || shown == 0 || shown <= app.current_record) return;
  uint8_t sought[MaxKeyLength + 1];
  uint8_t key[MaxKeyLength + 1];
  std::memcpy(sought, app.key_buffer.Raw(), static_cast<size_t>(app.key_buffer.length) + 1);
  std::memcpy(key, sought, static_cast<size_t>(sought[0]) + 1);
  RecordNumber number = app.current_record;
  while (number < shown) {
    StepNextKey(index, number, key);
    if (!LastOpOk() || !SameString(key, sought)) break;
  }
  if (LastOpOk() && number == shown && SameString(key, sought)) {
    app.current_record = shown;
    return;
  }
  // Not held under this key: the first equal key stands, and the index's
  // position with it.
  FindExactKey(index, app.current_record, sought);
}

const Command* CommandOf(uint8_t last_key) {
  for (const Command& command : Commands) {
    if (command.key == last_key || command.other_key == last_key) return &command;
  }
  return nullptr;
}

}  // namespace

void AddRecord(FormApp& app) {
  InsertRecord(app.register_data, app.current_record, &app.record);
  InsertKey(app.entry_index, app.current_record, FieldBytes(app.record, field::Entry));
  InsertKey(app.title_index, app.current_record, FieldBytes(app.record, field::Title));
}

void ShowStoredRecord(FormApp& app, RecordNumber number) {
  ReadRecord(app.register_data, number, &app.record);
  app.shown_record = number;
}

void LoadFirstRecord(FormApp& app) {
  app.current_record = 1;
  app.key_buffer.Assign("01");
  FindExactKey(app.entry_index, app.current_record, app.key_buffer.Raw());
  if (LastOpOk()) ShowStoredRecord(app, app.current_record);
}

void DispatchCommand(FormApp& app) {
  if (app.last_key == key::F10) return UtilityMenu(app);
  const Command* command = CommandOf(app.last_key);
  if (command == nullptr) return;

  IndexChoice choice = ChooseIndex(app.current_field);
  SetKeyBuffer(app, choice.key_field);
  if (Lookup lookup = ChooseLookup(*command, app.current_field)) {
    lookup(app.*choice.index, app.current_record, app.key_buffer.Raw());
  }
  if (command->letter == 'U' || command->letter == 'D') PreferShownRecord(app, app.*choice.index);
  command->run(app, *command);
}

}  // namespace regform
