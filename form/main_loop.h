// The main procedure: start-up, edit cycles until Esc, shutdown.
#pragma once

#include "form/form_app.h"

namespace regform {

void StartUp(FormApp& app, Platform& platform);
// Start-up's engine step: the engine on app.platform's files and heap, with
// the form's fatal report on that platform as its fatal-error handler.
void StartFormEngine(FormApp& app);
// One cycle; returns false when the cycle ended with Esc.
bool RunCycle(FormApp& app);
void Shutdown(FormApp& app);

// The whole run: start-up, cycles, shutdown, then the program's end with
// exit code 0 through the platform. The caller owns the form (it is large:
// keep it in static storage), so that it can also reach it from outside.
[[noreturn]] void RunRegform(FormApp& app, Platform& platform);

}  // namespace regform
