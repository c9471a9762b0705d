// What regform does at start-up, before the full screen, when the last run
// on the database did not end cleanly (it was killed, lost its power or
// stopped in a fatal report; the database lock's mark tells): it says so,
// runs regcheck's check with its progress, and when the check finds faults
// lists them and asks whether to repair them, to go on without repairing,
// or to quit. All of it in plain lines on the terminal, answers read a line
// at a time.
#pragma once

#include <cstdio>
#include <string>

#include "engine/engine_state.h"
#include "platform/platform.h"

namespace regform {

// Go on to the form with a sound database (no fault found, or all
// repaired); go on past faults as asked (the mark of the unclean end is to
// stay, so that every later start checks again until a check finds no
// fault or a repair ends); quit as asked; or end because a file error
// stopped the repair (the mark of the unclean end stays).
enum class StartChoice { GoOn, GoOnPastFaults, Quit, Stopped };

// The advice after a file error stopped the repair at start-up: free space
// first when it was one of room (IsSpaceError), then start regform again.
void SayStartAgain(std::FILE* out, bool space);

// `mark` names the run that did not end cleanly ("process 4711 (regform)").
// The repair runs the engine on the platform's files and heap; a fatal
// engine error goes to fatal_error, which ends the program. With a guard on
// the platform (held exclusively by the caller), the database is given back
// while a question waits for its answer and taken again afterwards, so that
// other programs are not kept waiting on a person.
StartChoice CheckAfterUncleanEnd(Platform& platform, FatalErrorHandler& fatal_error,
                                 const std::string& mark, std::FILE* in, std::FILE* out);

}  // namespace regform
