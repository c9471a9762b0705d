/*
 * Reads waiting keys until the first Esc, which returns true and leaves any later keys queued.
 */
#include "form/esc_watch.h"

#include "platform/key_codes.h"

namespace regform {

bool EscTyped(Keyboard& keyboard) {
  while (keyboard.KeyWaiting()) {
    const uint8_t code = keyboard.ReadKey();
    if (code == key::ExtendedPrefix) {
      // Drops the extended key's scan code so it is never taken for Esc.
      keyboard.ReadKey();
    } else if (code == key::Esc) {
      return true;
    }
  }
  return false;
}

}  // namespace regform
