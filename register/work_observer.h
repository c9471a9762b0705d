// What a caller sees of long work on the database (an index rebuild, a dump,
// a load) while it runs: the number of steps, each step as it is done, and
// the end. The form shows it on line 25, the checker on a terminal line.
#pragma once

#include <cstdint>

namespace regform {

class WorkObserver {
 public:
  // The work begins; `total` steps follow (slots or records).
  virtual void Begin(int64_t total) = 0;
  // After each step; `done` counts the steps done so far.
  virtual void Advance(int64_t done) = 0;
  // The work has ended, whole or not.
  virtual void End() = 0;

 protected:
  ~WorkObserver() = default;
};

}  // namespace regform
