// Looking for Esc among the keys typed while the form works or waits (a
// print, a wait for the database): every key waiting is read; Esc answers
// true, the others are dropped (one that comes as two codes whole).
#pragma once

#include "platform/keyboard.h"

namespace regform {

bool EscTyped(Keyboard& keyboard);

}  // namespace regform
