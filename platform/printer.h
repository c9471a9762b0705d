// Printer: the first parallel printer, a raw byte output. Open may fail and
// may be tried again later; WriteLine sends the bytes unchanged followed by
// CR LF and tells whether the whole line went out; FinishPrintout ends one
// printout and tells whether the printer took it (a print command that
// failed did not), so that a printout counts only once it is finished.
#pragma once

#include <cstddef>
#include <cstdint>

namespace regform {

class Printer {
 public:
  virtual ~Printer() = default;
  virtual bool Open() = 0;
  virtual bool IsOpen() const = 0;
  virtual bool WriteLine(const uint8_t* text, size_t length) = 0;
  virtual bool FinishPrintout() = 0;
};

}  // namespace regform
