/*
 * Sounds any tone as one ring of the console bell, frequency ignored, shown at once when a display
 * exists; Delay resumes nanosleep's remaining time after each signal.
 */
#include "platform/linux/speaker.h"

#include <cerrno>
#include <ctime>

namespace regform {

void LinuxSpeaker::Tone(int /*hertz*/) {
  console_.RingBell();
  if (display_ != nullptr) display_->Show(console_);
}

void LinuxSpeaker::Delay(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec wait{milliseconds / 1000, long(milliseconds % 1000) * 1'000'000};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

}  // namespace regform
