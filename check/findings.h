// The checker's list of findings: plain lines a person can act on. A damaged
// file can hold millions of faults, so each list keeps the first lines and
// counts the rest.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/printable.h"

namespace regform {

// A key as a finding shows it: its code page 437 bytes made printable, in
// double quotes.
inline std::string ShownKey(const std::string& key) {
  std::string shown(1, '"');
  shown += Printable(key, TextBytes::SingleByte);
  return shown + '"';
}

class Findings {
 public:
  static constexpr size_t LinesKept = 40;

  void Add(const std::string& line) {
    ++count_;
    if (lines_.size() < LinesKept) lines_.push_back(line);
  }
  // The lines of `other` after these, as if each had been added here.
  void Append(const Findings& other) {
    for (const std::string& line : other.lines_) {
      if (lines_.size() < LinesKept) lines_.push_back(line);
    }
    count_ += other.count_;
  }
  size_t count() const { return count_; }
  // The count as a sentence says it: "1 fault", "2 faults".
  std::string CountText() const {
    return std::to_string(count_) + (count_ == 1 ? " fault" : " faults");
  }
  bool empty() const { return count_ == 0; }
  // The kept lines, and one more saying how many were left out.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines = lines_;
    if (count_ > lines_.size()) {
      lines.push_back("... and " + std::to_string(count_ - lines_.size()) + " more");
    }
    return lines;
  }

 private:
  std::vector<std::string> lines_;
  size_t count_ = 0;
};

// Lines of findings or changes under their heading, each indented; nothing
// at all when there are none.
inline void PrintLines(std::FILE* out, const char* heading, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  std::fprintf(out, "%s\n", heading);
  for (const std::string& line : lines) std::fprintf(out, "  %s\n", line.c_str());
}

}  // namespace regform
