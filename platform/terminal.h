// Terminal front end: shows the console model on a real terminal. It only
// shows; everything drawn goes into the Console first.
#pragma once

namespace regform {

class Console;

class Display {
 public:
  virtual ~Display() = default;
  // Bring the terminal up to date with the model (only changed cells).
  virtual void Show(const Console& console) = 0;
};

}  // namespace regform
