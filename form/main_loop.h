// The main procedure: start-up, edit cycles until Esc, shutdown.
#pragma once

#include "form/form_app.h"

namespace regform {

// `files_opened`, when given, is called once the database files are open
// (some perhaps just created), before the form is drawn.
void StartUp(FormApp& app, Platform& platform, void (*files_opened)() = nullptr);
// Start-up's engine step: the engine on app.platform's files and heap, with
// the form's fatal report on that platform as its fatal-error handler.
void StartFormEngine(FormApp& app);
// One cycle; returns false when the cycle ended with Esc.
bool RunCycle(FormApp& app);
void Shutdown(FormApp& app);

// The whole run: start-up, cycles, shutdown, then the program's end with
// exit code 0 through the platform. The caller owns the form (it is large:
// keep it in static storage), so that it can also reach it from outside.
// `files_opened` goes to StartUp.
[[noreturn]] void RunRegform(FormApp& app, Platform& platform, void (*files_opened)() = nullptr);

}  // namespace regform
