// A command's turn at the database (database_turn.h).
#include "form/database_turn.h"

#include <cstring>

#include "form/esc_watch.h"

namespace regform {
namespace {

constexpr int StatusLine = 25;
constexpr int NoteColumn = 2, NoteEndColumn = 79;

// Says on line 25 who holds the database while the form waits for it, and
// gives the wait up at Esc. The note is blanked again when the wait ends.
class WaitOnStatusLine final : public LockWait {
 public:
  explicit WaitOnStatusLine(FormApp& app) : app_(app) {}
  ~WaitOnStatusLine() {
    if (!last_.empty()) Write("");
  }
  bool StillWaiting(const std::string& holder) override {
    const std::string note = "Waiting for " + holder + " - ESC Gives Up";
    if (note != last_) Write(note.c_str());
    last_ = note;
    return EscTyped(*app_.platform->keyboard);
  }

 private:
  void Write(const char* text) {
    Console& console = *app_.platform->console;
    ShortString<MessageCapacity> line;
    line.Assign(text);
    console.GotoXY(NoteColumn, StatusLine);
    console.Write(line.chars, line.length);
    while (console.WhereX() <= NoteEndColumn && console.WhereY() == StatusLine) console.Write(' ');
    if (app_.platform->display != nullptr) app_.platform->display->Show(console);
  }

  FormApp& app_;
  std::string last_;  // the note shown; empty before the first
};

// A program that is gone was cut short in a change: with the database held
// exclusively, the form gives its files up, has the database checked and
// repaired, and opens it again.
void Recover(FormApp& app, DatabaseGuard& guard) {
  app.database.Discard();
  const DatabaseRecovery::Result result = app.recovery->CheckAndRepair();
  app.database.Open(OpenMode::OpenOrCreate);
  if (result == DatabaseRecovery::Result::Faulty) {
    guard.KeepUnchecked();
    app.turn_note.Assign("Database Has Faults - Run regcheck");
  } else {
    guard.ClearCutShort();
    app.turn_note.Assign(result == DatabaseRecovery::Result::Repaired ? "Database Repaired"
                                                                      : "Database Checked");
  }
  app.shown_may_be_stale = true;
}

// The refusal stands on a blank line 25 (the utility menu's prompt stood
// there before).
bool Refused(FormApp& app, const char* message) {
  app.message_line.Blank();
  std::memcpy(app.message_line.chars, message, std::strlen(message));
  return false;
}

}  // namespace

bool BeginTurn(FormApp& app, Turn turn, bool* given_up) {
  app.turn_note.length = 0;
  if (given_up != nullptr) *given_up = false;
  if (turn == Turn::Change && app.database.read_only()) {
    return Refused(app, "Database Is Read-Only");
  }
  DatabaseGuard* guard = app.platform->guard;
  if (guard == nullptr) return true;
  LockMode mode = turn == Turn::Change ? LockMode::Exclusive : LockMode::Shared;
  WaitOnStatusLine wait(app);
  LockOutcome outcome = guard->Take(mode, &wait);
  const CutShort& cut = guard->cut_short();
  // Only an open database is repaired before its command: the start's turn
  // comes before the open, and the start checks first on its own.
  const bool recover = outcome == LockOutcome::Taken && cut.found && !cut.unchecked_only &&
                       app.recovery != nullptr && app.database.IsOpen() &&
                       !app.database.read_only();
  if (recover && mode == LockMode::Shared) {  // the repair needs it whole
    mode = LockMode::Exclusive;
    outcome = guard->Take(mode, &wait);
  }
  if (outcome != LockOutcome::Taken) {
    guard->Give();
    if (given_up != nullptr) *given_up = outcome == LockOutcome::GivenUp;
    return Refused(app, outcome == LockOutcome::GivenUp ? "Command Given Up - Database In Use"
                                                        : "Database Could Not Be Locked");
  }
  if (recover && guard->cut_short().found && !guard->cut_short().unchecked_only) {
    Recover(app, *guard);
  } else if (guard->changed()) {
    app.database.Refresh();
    app.shown_may_be_stale = true;
  }
  if (turn == Turn::Change && guard->BeginChanges() != 0) {
    guard->Give();
    return Refused(app, "Database Could Not Be Locked");
  }
  return true;
}

void EndTurn(FormApp& app, Turn turn) {
  DatabaseGuard* guard = app.platform->guard;
  if (guard == nullptr) return;
  if (turn == Turn::Change) guard->EndChanges(app.database.TakeChanged());
  app.database.RememberPositions();
  guard->Give();
  if (app.turn_note.length == 0) return;
  // The note leads line 25, the command's own message after it.
  char text[2 * MessageCapacity + 4];
  const size_t note = app.turn_note.length;
  std::memcpy(text, app.turn_note.chars, note);
  std::memcpy(text + note, " - ", 3);
  size_t length = app.message_line.length;
  while (length > 0 && app.message_line.chars[length - 1] == ' ') --length;
  std::memcpy(text + note + 3, app.message_line.chars, length);
  app.message_line.Assign(reinterpret_cast<const uint8_t*>(text),
                          length > 0 ? note + 3 + length : note);
  app.turn_note.length = 0;
}

void SetShownRecord(FormApp& app, RecordNumber number, const RegisterRecord* stored) {
  app.shown_record = number;
  if (app.platform->guard == nullptr || number == 0) return;
  if (stored != nullptr) {
    app.shown_stored = *stored;
  } else {
    app.database.Read(number, app.shown_stored);
  }
  app.shown_may_be_stale = false;
}

bool ShownRecordIsStale(FormApp& app, IndexId index, bool found) {
  if (app.platform->guard == nullptr || app.shown_record == 0 || !app.shown_may_be_stale) {
    return false;
  }
  // The key looked up is the form's key field as the index holds keys.
  const int field_number = IndexFileOf(index).field_number;
  const FieldKey shown_key = IndexKeyOf(app.shown_stored, field_number);
  const FieldKey typed_key = IndexKeyOf(app.record, field_number);
  if (!SameKey(shown_key.bytes, typed_key.bytes)) {
    return false;  // another key typed: the record meant is the one found now
  }
  if (!found || app.current_record != app.shown_record) return true;
  RegisterRecord stored;
  app.database.Read(app.shown_record, stored);
  return std::memcmp(stored.bytes, app.shown_stored.bytes, FormRecordLength) != 0;
}

}  // namespace regform
