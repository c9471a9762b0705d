// The maintenance utilities of F10: rebuild the index of the field that
// holds the cursor from the data file, dump the data file to REGISTER.Lod,
// and load the records of REGISTER.Lod into the data file. The work itself
// is the register database's (register_database.h, transfer_file.cc); here
// it gets its menu, its progress on line 25 and its messages.
//
// The utilities read records into the form's own record buffer and count
// with the form's current_record; shown_record ends as the last record read
// or stored, so the form shows that one afterwards (and Update and Delete
// among equal keys act on it).
//
// A failed dump or load says "Error Dumping File" or "Error Loading File";
// when a file was refused as not the program's own (a symbolic link, not a
// regular file, another user's), the message names it and why. A load from
// a REGISTER.Lod that ends in a part of a record says so.

#include "form/utilities.h"

#include <cstdio>
#include <optional>

#include "form/database_messages.h"
#include "form/database_turn.h"
#include "form/field_editor.h"
#include "form/progress.h"
#include "platform/key_codes.h"

namespace regform {

namespace {

constexpr uint8_t RebuildKey = key::F1, LoadKey = key::F2, DumpKey = key::F3;
constexpr int MenuLine = 24;
constexpr int StatusLine = 25;
constexpr int ImageColumns = 79;

// The message of a failed dump or load.
void SayTransferFailed(FormApp& app, const char* message, const TransferOutcome& outcome) {
  char text[2 * MessageCapacity];
  if (outcome.file != nullptr && IsRefusal(outcome.error)) {
    std::snprintf(text, sizeof text, "%s (%s: %s)", message, outcome.file,
                  FileErrorText(outcome.error));
  } else {
    std::snprintf(text, sizeof text, "%s", message);
  }
  app.message_line.Assign(text);
}

void WriteAt(FormApp& app, int column, int line, const char* text) {
  app.message_line.Assign(text);
  Console& console = *app.platform->console;
  console.GotoXY(column, line);
  console.Write(app.message_line.chars, app.message_line.length);
}

// Long work's count on line 25 (WorkProgress), from its first step on.
class LineProgress final : public WorkObserver {
 public:
  LineProgress(FormApp& app, const char* label) : app_(app), label_(label) {}
  void Begin(int64_t total) override { progress_.emplace(app_, label_, total); }
  void Advance(int64_t done) override { progress_->Advance(done); }
  void End() override { progress_->Finish(); }

 private:
  FormApp& app_;
  const char* label_;
  std::optional<WorkProgress> progress_;
};

// Creates the index anew and enters the key of every live record, read into
// the form's record buffer under the form's current_record.
void FillIndex(FormApp& app, const IndexFile& of_field) {
  LineProgress progress(app, "Rebuilding index");
  const RebuildResult result =
      app.database.RebuildIndex(of_field.id, app.record, app.current_record, &progress);
  if (!result.created) {
    app.message_line.Assign("Index Could Not Be opened/Created");
    return;
  }
  if (result.keys > 0) SetShownRecord(app, app.current_record);
}

}  // namespace

void UtilityMenu(FormApp& app) {
  WriteAt(app, 1, MenuLine, " F1-Rebuild Index F2-Load Data  F3-Dump Data");
  WriteAt(app, 1, StatusLine, "Enter option and depress Enter key");
  EditFields(app);
  const bool chosen =
      app.last_key == RebuildKey || app.last_key == LoadKey || app.last_key == DumpKey;
  // The choice is made without the database; the utility has it whole.
  if (!chosen) {
    app.message_line.Assign(" Invalid Option");
  } else if (BeginTurn(app, Turn::Change)) {
    if (app.last_key == RebuildKey) RebuildIndex(app, app.current_field);
    if (app.last_key == LoadKey) LoadData(app);
    if (app.last_key == DumpKey) DumpData(app);
    EndTurn(app, Turn::Change);
  }
  Console& console = *app.platform->console;
  console.GotoXY(1, MenuLine);
  for (int column = 0; column < ImageColumns; ++column) {
    console.Write(app.screen_image[MenuLine - 1][column]);
  }
}

void RebuildIndex(FormApp& app, int field_number) {
  if (const IndexFile* of_field = IndexFileOfField(field_number)) {
    FillIndex(app, *of_field);
  } else {
    app.message_line.Assign("Cursor not on Index Field");
  }
  app.database.Flush();
}

void DumpData(FormApp& app) {
  LineProgress progress(app, "Dumping data");
  const TransferOutcome dump = app.database.Dump(app.record, app.current_record, &progress);
  if (dump.records > 0) SetShownRecord(app, app.current_record);
  if (!dump.ok) SayTransferFailed(app, "Error Dumping File", dump);
  NoteIndexOpening(app, dump.reopened);
}

void LoadData(FormApp& app) {
  LineProgress progress(app, "Loading data");
  const TransferOutcome load = app.database.Load(app.record, app.current_record, &progress);
  if (load.records > 0) SetShownRecord(app, app.current_record);
  for (int field_number = 1; field_number <= FormFieldCount; ++field_number) {
    RebuildIndex(app, field_number);
  }
  // The rebuilds leave "Cursor not on Index Field"; a failed load, or one
  // whose file ended in a part of a record, says so instead.
  if (!load.ok) {
    SayTransferFailed(app, "Error Loading File", load);
  } else if (load.cut_short) {
    app.message_line.Assign("REGISTER.Lod: the last record was cut short and not loaded");
  }
}

}  // namespace regform
