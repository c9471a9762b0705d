// PC speaker: a tone of a frequency, a delay, silence. On a terminal a tone
// becomes the terminal bell.
#pragma once

namespace regform {

class Speaker {
 public:
  virtual ~Speaker() = default;
  virtual void Tone(int hertz) = 0;
  virtual void Delay(int milliseconds) = 0;
  virtual void Silence() = 0;
};

}  // namespace regform
