// A command's turn at the database, where other programs may share it
// (Platform::guard): the command takes the database, shared to read (Get,
// Next, Prev, Find) or exclusive to change it (Add, Update, Delete, the
// utilities), runs, commits, and gives it back, so that the form holds
// nothing while it waits for a key.
//
// Taking it:
// - A wait of more than half a second says so on line 25 ("Waiting for
//   process 4711 (regform) - ESC Gives Up"); Esc gives the command up with
//   nothing changed ("Command Given Up - Database In Use").
// - A command that changes a read-only database is refused before anything
//   is taken ("Database Is Read-Only").
// - When a program that is gone was cut short in a change, the database is
//   checked, and what the check finds repaired (DatabaseRecovery), before
//   the command runs; line 25 then leads with "Database Repaired" (or with
//   "Database Checked" when nothing was wrong).
// - When another program changed the database since the form last had it,
//   the form's caches are read again (RegisterDatabase::Refresh) and the
//   record shown may be stale: Update and Delete then check it (below).
//
// Without a guard (the tests that drive the form alone) a turn takes
// nothing and the commands run as they always have.
#pragma once

#include "form/form_app.h"

namespace regform {

// How the form gets the database checked and repaired after a program was
// cut short in a change: given by the program, which holds the checker.
class DatabaseRecovery {
 public:
  enum class Result {
    Sound,     // the check found no fault
    Repaired,  // the repair left a sound database
    Faulty,    // faults remain (or the repair could not be made)
  };
  // With the database taken exclusively and the form's files given up:
  // checks the database and repairs what the check finds.
  virtual Result CheckAndRepair() = 0;

 protected:
  ~DatabaseRecovery() = default;
};

enum class Turn { Read, Change };

// Takes the database for a command; false, with message_line saying why,
// when the command is not to run (`given_up`, where given, then tells
// whether the user gave the wait up).
bool BeginTurn(FormApp& app, Turn turn, bool* given_up = nullptr);
// The command is done (its changes committed): the others learn of its
// changes, and the database is given back.
void EndTurn(FormApp& app, Turn turn);

// The stored record the form now shows (0: none), and its bytes as stored
// (`stored`, or else read from the file), for the check of Update and
// Delete.
void SetShownRecord(FormApp& app, RecordNumber number, const RegisterRecord* stored = nullptr);

// Update and Delete, with the record shown the one meant (its key is the one
// looked up) and another program at work since it was read: true when that
// record is gone or no longer holds what was read (the command must change
// nothing). `found` and current_record are the lookup's.
bool ShownRecordIsStale(FormApp& app, IndexId index, bool found);

}  // namespace regform
