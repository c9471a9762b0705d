// Program end with an exit code. The real one restores the terminal, prints
// whatever the program left for the normal screen and exits; the test fake
// throws so that a test can catch the stop.
#pragma once

#include <string>

namespace regform {

class ProgramEnd {
 public:
  virtual ~ProgramEnd() = default;
  // Text to print on the terminal's normal screen once full-screen mode is
  // left (the lines of a fatal error box), kept until Exit.
  virtual void LeaveNote(const std::string& line) = 0;
  [[noreturn]] virtual void Exit(int code) = 0;
};

}  // namespace regform
