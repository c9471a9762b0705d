// The form application's state, all in one object: the field table, the
// record buffer and the record as last shown, the character image of the
// form, the status message, the field editor's state, the current record,
// the register database it shows and the fatal report the engine calls. One
// FormApp lives for the whole run; tests make a fresh one on a fake platform.
// It cannot be copied: the database's files live in it at one address.
#pragma once

#include <cstdint>

#include "engine/short_string.h"
#include "form/fatal_report.h"
#include "platform/platform.h"
#include "register/record_layout.h"
#include "register/register_database.h"

namespace regform {

class DatabaseRecovery;

constexpr int MaxFields = 200;
constexpr int MessageCapacity = 79;
constexpr int KeyBufferCapacity = 57;

struct FieldDef {
  int16_t row = 0;
  int16_t column = 0;
  int16_t length = 0;
  char colour_letter = ' ';
  char attribute = ' ';  // 'P' protected, 'N' echoed as blanks, else ordinary
};

struct FormApp {
  Platform* platform = nullptr;
  FatalReport fatal_report;  // the engine's fatal-error handler, on platform

  FieldDef field_table[MaxFields + 1];  // entries 1..field_count
  RegisterRecord record;                // the record buffer
  RegisterRecord displayed_record;
  uint8_t screen_image[25][80];  // [line - 1][column - 1]
  ShortString<MessageCapacity> message_line;

  // Field editor.
  int16_t current_field = 1;
  int16_t first_field = 1;
  int16_t field_count = FormFieldCount;
  bool edit_active = false;
  uint8_t last_key = 0;
  bool skip_backward = false;

  ShortString<11> time_text;
  ShortString<10> date_text;

  // Commands.
  RecordNumber current_record = 0;
  // The stored record the form was last filled from (by a lookup, an add, an
  // update or a utility), so that Update and Delete among equal keys act on
  // it; 0 when the form shows no stored record (at a blank start, after a
  // delete).
  RecordNumber shown_record = 0;
  ShortString<KeyBufferCapacity> key_buffer;

  // Sharing the database (database_turn.h): the shown record's bytes as they
  // were read or written, whether another program changed the database
  // since, what checks and repairs it after a program that is gone was cut
  // short (null: nothing does), and what line 25 leads with after that.
  RegisterRecord shown_stored;
  bool shown_may_be_stale = false;
  DatabaseRecovery* recovery = nullptr;
  ShortString<MessageCapacity> turn_note;

  // The database, open from start-up to shutdown; files_open is set at the
  // end of start-up and cleared at the start of shutdown, so that a shutdown
  // asked for from outside (a hang-up) runs at most once, and only then.
  RegisterDatabase database;
  bool files_open = false;
  // Set by shutdown once the three files are flushed and closed (given up
  // unwritten where a guard shares them, every command having committed):
  // the run ended cleanly. A fatal report never sets it.
  bool closed_cleanly = false;
};

}  // namespace regform
