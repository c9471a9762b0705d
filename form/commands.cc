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
#include <optional>

#include "form/database_turn.h"
#include "form/form_definition.h"
#include "form/printing.h"
#include "form/utilities.h"
#include "platform/key_codes.h"

namespace regform {

namespace {

// A lookup on the chosen index, or none.
using Lookup = std::optional<KeyLookup>;
constexpr Lookup NoLookup = std::nullopt;

// What a command does with the database, which decides its turn at it.
enum class Use {
  None,         // List: prints what the form shows, reads no file, takes no turn
  Read,         // a turn to read
  Change,       // a turn to change
  ChangeShown,  // a turn to change the record shown, which may have gone stale
};

// A command: the keys that choose it (last_key as the field editor leaves
// it), its letter, its use of the database, the lookup on the chosen index
// with the cursor on ENTRY or TITLE and elsewhere, what it runs and its
// messages.
struct Command {
  int key;
  int other_key;  // NoKey when the command has one key only
  char letter;
  Use use;
  Lookup on_key_field;
  Lookup elsewhere;
  void (*run)(FormApp& app, const Command& command, bool found);
  const char* found;      // the lookup succeeded; Add's message whatever it found
  const char* not_found;  // the lookup failed
};
constexpr int NoKey = -1;  // no last_key (a byte) equals it

// The index by the field of the cursor: TITLE's with the cursor on TITLE,
// ENTRY's anywhere else.
const IndexFile& ChooseIndex(int current_field) {
  return current_field == field::Title ? TitleIndexFile : EntryIndexFile;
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

// Runs a lookup on the chosen index with the key buffer; true when an item
// was found (current_record then names its record).
bool RunLookup(FormApp& app, KeyLookup lookup, IndexId index) {
  return app.database.Look(index, lookup, app.current_record, app.key_buffer.Raw()) ==
         LookupOutcome::Found;
}

// Get, Next, Prev and Find.
void ReadCommand(FormApp& app, const Command& command, bool found) {
  if (found) {
    ShowStoredRecord(app, app.current_record);
    app.message_line.Assign(command.found);
  } else {
    app.message_line.Assign(command.not_found);
  }
}

void ListCommand(FormApp& app, const Command&, bool) {
  PrintForm(app);
}

void AddCommand(FormApp& app, const Command& command, bool) {
  app.database.Add(app.record, app.current_record);
  SetShownRecord(app, app.current_record);
  app.message_line.Assign(command.found);
  app.database.Flush();
}

// The stored record is read into the record buffer first and the form
// gathered over it, so that what the form does not show (the first four
// bytes, the length bytes) stays as stored; the keys that change in the
// indexes are the stored record's, whichever record the form showed before.
void UpdateCommand(FormApp& app, const Command& command, bool found) {
  if (!found) {
    app.message_line.Assign(command.not_found);
  } else {
    app.database.Read(app.current_record, app.record);
    const RegisterRecord stored = app.record;
    GatherForm(app);
    app.database.Rewrite(app.current_record, app.record, stored);
    SetShownRecord(app, app.current_record);
    app.message_line.Assign(command.found);
  }
  app.database.Flush();
}

// Removes the keys of the stored record (which the indexes hold for it, even
// when the form shows other text in its key fields), then the record.
void DeleteCommand(FormApp& app, const Command& command, bool found) {
  if (!found) {
    app.message_line.Assign(command.not_found);
  } else {
    app.database.Delete(app.current_record);
    app.message_line.Assign(command.found);
    BlankRecord(app.record);
    SetShownRecord(app, 0);
  }
  app.database.Flush();
}

// F10 is not here: it runs the utility menu before any lookup. Find differs
// from Get only off the key fields, where it looks the ENTRY up exactly.
constexpr Command Commands[] = {
    {key::Enter, NoKey, 'S', Use::Read, KeyLookup::Exact, KeyLookup::Exact, ReadCommand,
     "Record Found", "Record Not Found"},
    {key::F2, key::PgDn, 'N', Use::Read, KeyLookup::Next, KeyLookup::Next, ReadCommand,
     "Next Record Found", "The End of the Database Has Been Reached"},
    {key::F3, key::PgUp, 'P', Use::Read, KeyLookup::Prev, KeyLookup::Prev, ReadCommand,
     "Prev Record Found", "The Begining of the Database Has Been reached"},
    {key::F4, NoKey, 'F', Use::Read, KeyLookup::Nearest, KeyLookup::Exact, ReadCommand,
     "Search Record Found", "Search Record Not Found"},
    {key::F5, NoKey, 'L', Use::None, NoLookup, NoLookup, ListCommand, nullptr, nullptr},
    {key::F6, NoKey, 'A', Use::Change, KeyLookup::Exact, KeyLookup::Exact, AddCommand,
     "Record Has Been Added", nullptr},
    {key::F7, NoKey, 'U', Use::ChangeShown, KeyLookup::Exact, KeyLookup::Exact, UpdateCommand,
     "Record Has Been Updated", "Update Record Not Found"},
    {key::F8, NoKey, 'D', Use::ChangeShown, KeyLookup::Exact, KeyLookup::Exact, DeleteCommand,
     "Record Has Been Deleted", "Delete Record Not Found"},
};

// Among equal keys the exact lookup finds the one with the lowest record
// number. When the form shows a stored record that the chosen index holds
// under the very key looked up, Update and Delete are meant for that record,
// not for another one with the same key that the user may never have seen:
// the equal keys are stepped through (they lie in record-number order) up to
// the record shown. Any other key, or a record shown that the index does not
// hold under it, leaves the lookup's answer as it was.
bool PreferShownRecord(FormApp& app, IndexId index, bool found) {
  const RecordNumber shown = app.shown_record;
  if (!found || shown == 0 || shown <= app.current_record) return found;
  uint8_t sought[MaxKeyLength + 1];
  uint8_t key[MaxKeyLength + 1];
  std::memcpy(sought, app.key_buffer.Raw(), static_cast<size_t>(app.key_buffer.length) + 1);
  std::memcpy(key, sought, static_cast<size_t>(sought[0]) + 1);
  RecordNumber number = app.current_record;
  bool stepped = true;
  while (number < shown) {
    stepped = app.database.Look(index, KeyLookup::Next, number, key) == LookupOutcome::Found;
    if (!stepped || !SameKey(key, sought)) break;
  }
  if (stepped && number == shown && SameKey(key, sought)) {
    app.current_record = shown;
    return true;
  }
  // Not held under this key: the first equal key stands, and the index's
  // position with it.
  return app.database.Look(index, KeyLookup::Exact, app.current_record, sought) ==
         LookupOutcome::Found;
}

const Command* CommandOf(uint8_t last_key) {
  for (const Command& command : Commands) {
    if (command.key == last_key || command.other_key == last_key) return &command;
  }
  return nullptr;
}

// A command's own work, within its turn at the database.
void RunCommand(FormApp& app, const Command& command) {
  const IndexFile& index = ChooseIndex(app.current_field);
  SetKeyBuffer(app, index.field_number);
  const Lookup lookup = ChooseLookup(command, app.current_field);
  bool found = lookup.has_value() && RunLookup(app, *lookup, index.id);
  if (command.use == Use::ChangeShown) {
    found = PreferShownRecord(app, index.id, found);
    if (ShownRecordIsStale(app, index.id, found)) {
      app.message_line.Assign("Record Changed by Another User - Get It Again");
      return;
    }
  }
  command.run(app, command, found);
}

}  // namespace

void ShowStoredRecord(FormApp& app, RecordNumber number) {
  app.database.Read(number, app.record);
  SetShownRecord(app, number, &app.record);
}

void LoadFirstRecord(FormApp& app) {
  app.current_record = 1;
  app.key_buffer.Assign("01");
  if (RunLookup(app, KeyLookup::Exact, IndexId::Entry)) ShowStoredRecord(app, app.current_record);
}

void DispatchCommand(FormApp& app) {
  if (app.last_key == key::F10) return UtilityMenu(app);
  const Command* command = CommandOf(app.last_key);
  if (command == nullptr) return;
  // List prints what the form shows: it reads nothing of the database, and
  // waits for keys at a failed line, so it takes no turn.
  if (command->use == Use::None) return command->run(app, *command, false);
  const Turn turn = command->use == Use::Read ? Turn::Read : Turn::Change;
  if (!BeginTurn(app, turn)) return;
  RunCommand(app, *command);
  EndTurn(app, turn);
}

}  // namespace regform
