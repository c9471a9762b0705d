// Copies to and from a file's mapping with SIGBUS turned into a failed copy.
//
// Touching a mapped page that lies wholly past the end of its file (another
// program cut the file short), or one the system cannot back (an I/O error,
// a full disk), raises SIGBUS. A handler for the process jumps out of a
// guarded copy on the same thread, which then reports failure; a SIGBUS
// anywhere else goes to the disposition that was in place before (by default
// the process dies, as it would without the guard).
#pragma once

#include <cstddef>

namespace regform {

// Installs the handler in front of the disposition in place, unless it is
// there already (every file mapped calls it, so a handler installed later
// is put behind it again); safe to call more than once and from any thread.
void InstallBusGuard();

// memcpy(to, from, size), false when it ran into SIGBUS (the bytes copied
// so far are then not defined). InstallBusGuard must have run.
bool GuardedCopy(void* to, const void* from, size_t size);

// fn(argument), false when it ran into SIGBUS at an address in [low, low +
// size) (what fn did so far stays done). fn must hold no resource that
// leaving it part way would leak.
bool GuardedCall(void (*fn)(void*), void* argument, const void* low, size_t size);

}  // namespace regform
