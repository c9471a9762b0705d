// The main procedure: start-up, edit cycles until Esc, shutdown.
#pragma once

#include "form/form_app.h"

namespace regform {

class DatabaseRecovery;

// What the program gives the form at its start, beside the platform.
struct StartOptions {
  // The database is opened read-only: lookups, stepping and printing work;
  // what would change it says "Database Is Read-Only".
  bool read_only = false;
  // Checks and repairs the database when a command finds that a program
  // that is gone was cut short in a change (database_turn.h); may be null.
  DatabaseRecovery* recovery = nullptr;
  // Called once the database files are open (some perhaps just created),
  // before the form is drawn; may be null.
  void (*files_opened)() = nullptr;
};

void StartUp(FormApp& app, Platform& platform, const StartOptions& options = {});
// Start-up's engine step: the engine on app.platform's files and heap, with
// the form's fatal report on that platform as its fatal-error handler.
void StartFormEngine(FormApp& app);
// One cycle; returns false when the cycle ended with Esc.
bool RunCycle(FormApp& app);
// Flushes and closes the database; where other programs may share it (a
// guard), it is given up without writing anything (every command committed
// its changes), so that no header this program read earlier goes over one
// another program wrote since.
void Shutdown(FormApp& app);

// The whole run: start-up, cycles, shutdown, then the program's end with
// exit code 0 through the platform. The caller owns the form (it is large:
// keep it in static storage), so that it can also reach it from outside.
// `options` go to StartUp.
[[noreturn]] void RunRegform(FormApp& app, Platform& platform, const StartOptions& options = {});

}  // namespace regform
