// Printer: the first parallel printer, a raw byte output. Open may fail and
// may be tried again later; WriteLine sends the bytes unchanged followed by
// CR LF and tells whether the whole line went out; FinishPrintout ends one
// printout and tells whether the printer took it (a print command that
// failed did not), so that a printout counts only once it is finished.
//
// A printer that has to wait within a printout (a print command still
// running, a device or pipe that takes no more bytes for now) asks its
// watch, a few times a second, whether to give up, and gives up by itself
// once the printout has taken longer than its time limit. A printout given
// up fails the line, or the finish, that was waiting.
#pragma once

#include <cstddef>
#include <cstdint>

namespace regform {

class PrintWatch {
 public:
  virtual ~PrintWatch() = default;
  // True: give the printout up now.
  virtual bool GiveUp() = 0;
};

class Printer {
 public:
  virtual ~Printer() = default;
  virtual bool Open() = 0;
  virtual bool IsOpen() const = 0;
  virtual bool WriteLine(const uint8_t* text, size_t length) = 0;
  virtual bool FinishPrintout() = 0;
  // The watch asked while the printer waits; null for none (only the time
  // limit then ends a wait).
  virtual void SetWatch(PrintWatch* watch) = 0;
};

}  // namespace regform
