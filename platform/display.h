// The display: what shows the console model to a person (the terminal front
// end on Linux). It only shows; everything drawn goes into the Console first.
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
