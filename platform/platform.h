// The services the program uses, in one place. The real program fills it with
// the Linux implementations; tests fill it with the in-memory fakes
// (platform/testing/fake_platform.h).
#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/database_guard.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/heap.h"
#include "platform/keyboard.h"
#include "platform/printer.h"
#include "platform/program_end.h"
#include "platform/speaker.h"

namespace regform {

struct Platform {
  Console* console = nullptr;
  Keyboard* keyboard = nullptr;
  Clock* clock = nullptr;
  FileSystem* files = nullptr;
  Printer* printer = nullptr;
  Speaker* speaker = nullptr;
  Heap* heap = nullptr;
  ProgramEnd* program_end = nullptr;
  // The terminal front end, when there is one: long work calls Show so that
  // its progress reaches the screen between key waits. May be null.
  Display* display = nullptr;
  // The database's guard, where other programs may share the database: the
  // form takes the database for each command through it. Null: the form is
  // alone with its files (the tests that drive it so).
  DatabaseGuard* guard = nullptr;
};

}  // namespace regform
