// The speaker on a terminal: a tone becomes one ring of the terminal bell,
// through the console model's bell; the display, when given, is brought up
// to date at once so the bell sounds with the tone and not at the next key
// wait. Delay sleeps; Silence has nothing to stop.
#pragma once

#include "platform/console.h"
#include "platform/display.h"
#include "platform/speaker.h"

namespace regform {

class LinuxSpeaker : public Speaker {
 public:
  explicit LinuxSpeaker(Console& console, Display* display = nullptr)
      : console_(console), display_(display) {}
  void Tone(int hertz) override;
  void Delay(int milliseconds) override;
  void Silence() override {}

 private:
  Console& console_;
  Display* display_;
};

}  // namespace regform
