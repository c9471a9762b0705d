// Program end on Linux: restores the terminal through the hook the terminal
// front end registers, prints the notes left for the normal screen on
// standard error (they report an error; code page 437 shown as UTF-8), and
// exits with the code.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/program_end.h"

namespace regform {

class LinuxProgramEnd : public ProgramEnd {
 public:
  void SetRestoreHook(std::function<void()> restore) { restore_ = std::move(restore); }
  void LeaveNote(const std::string& line) override { notes_.push_back(line); }
  [[noreturn]] void Exit(int code) override;

 private:
  std::function<void()> restore_;
  std::vector<std::string> notes_;
};

}  // namespace regform
