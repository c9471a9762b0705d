// The main procedure. Start-up brings up the console, the engine and the
// printer, opens (or creates) the database files, draws the form and shows
// the record with ENTRY "01". Each cycle then refreshes the form with the
// prompt, the date and the time, lets the user edit it, gathers it back,
// runs the command of the key that ended the edit and shows its message on
// line 25. Esc ends the cycles; shutdown flushes and closes the files (or,
// where the database is shared, gives them up: every command committed).

#include "form/main_loop.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/engine_state.h"
#include "form/commands.h"
#include "form/database_messages.h"
#include "form/database_turn.h"
#include "form/field_editor.h"
#include "form/form_definition.h"
#include "form/printing.h"
#include "platform/key_codes.h"

namespace regform {

namespace {

constexpr int StatusLine = 25;
constexpr int MessageColour = 4;

void WriteStatus(Console& console, const uint8_t* text, size_t size) {
  console.SetTextColour(MessageColour);
  console.GotoXY(1, StatusLine);
  console.Write(text, size);
}

}  // namespace

void StartUp(FormApp& app, Platform& platform, const StartOptions& options) {
  app.platform = &platform;
  app.recovery = options.recovery;
  platform.console->Reset();
  StartFormEngine(app);
  StartPrinterOutput(app);

  // The start is a turn at the database of its own: opening (or making) it
  // and the first lookup. A file that can be neither opened nor created, or
  // an index created anew beside records, is noted; BuildForm draws through
  // message_line, so the note is kept aside and shown once the form stands.
  const Turn turn = options.read_only ? Turn::Read : Turn::Change;
  bool given_up = false;
  const bool taken = BeginTurn(app, turn, &given_up);
  if (!taken && platform.guard != nullptr) {
    // Without its turn the start opens nothing, so it ends: the user gave
    // the wait up, or the database cannot be locked.
    platform.program_end->LeaveNote(
        given_up ? "regform: the wait for the database was given up; nothing was opened."
                 : "regform: the database could not be locked; nothing was opened.");
    platform.program_end->Exit(given_up ? 0 : 1);
  }
  const ShortString<MessageCapacity> opening_note = OpeningNote(
      app.database.Open(options.read_only ? OpenMode::ReadOnly : OpenMode::OpenOrCreate));
  if (options.files_opened != nullptr) options.files_opened();

  BuildForm(app);
  app.message_line.Blank();
  LoadFirstRecord(app);
  if (taken) EndTurn(app, turn);
  ShowRecord(app);

  if (opening_note.length > 0) {
    WriteStatus(*platform.console, opening_note.chars, opening_note.length);
  }
  app.files_open = true;
}

void StartFormEngine(FormApp& app) {
  Platform& platform = *app.platform;
  app.fatal_report = FatalReport(platform);
  StartEngine(*platform.files, *platform.heap, app.fatal_report);
}

bool RunCycle(FormApp& app) {
  Console& console = *app.platform->console;

  AssignField(app.record, field::PromptLine, reinterpret_cast<const uint8_t*>(PromptText),
              std::strlen(PromptText));
  FormatDateTime(app);
  AssignField(app.record, field::Date, app.date_text.chars, app.date_text.length);
  AssignField(app.record, field::Time, app.time_text.chars, app.time_text.length);
  ShowRecord(app);

  EditFields(app);
  GatherForm(app);

  app.message_line.Blank();
  console.GotoXY(1, StatusLine);
  console.Write(app.message_line.chars, app.message_line.length);

  DispatchCommand(app);
  WriteStatus(console, app.message_line.chars, app.message_line.length);

  if (app.last_key != key::Esc) app.edit_active = true;
  return app.last_key != key::Esc;
}

void Shutdown(FormApp& app) {
  app.files_open = false;
  Console& console = *app.platform->console;
  console.SetTextColour(15);
  console.SetWindow(1, 1, ScreenColumns, ScreenLines);
  console.ClearWindow();
  if (app.platform->guard != nullptr) {
    app.database.Discard();
  } else {
    app.database.Flush();
    app.database.Close();
  }
  app.closed_cleanly = true;
}

void RunRegform(FormApp& app, Platform& platform, const StartOptions& options) {
  // Set back to its initial state so that every run starts alike.
  std::destroy_at(&app);
  std::construct_at(&app);
  StartUp(app, platform, options);
  while (app.edit_active && RunCycle(app)) {
  }
  Shutdown(app);
  platform.program_end->Exit(0);
  std::abort();  // Exit does not return
}

}  // namespace regform
