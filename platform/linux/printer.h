// The printer on Linux: LPT1 is the path in the environment variable
// REGFORM_PRINTER, or /dev/lp0 when it is unset or empty. Bytes go out
// unchanged (code page 437, no translation). A regular file is appended to,
// so printouts collect in it; it is created when missing, but only when the
// path was named in REGFORM_PRINTER (the default device is never created).
// A failed Open may be tried again later.
#pragma once

#include "platform/printer.h"

namespace regform {

class LinuxPrinter : public Printer {
 public:
  ~LinuxPrinter() override;
  bool Open() override;
  bool IsOpen() const override { return fd_ >= 0; }
  bool WriteLine(const uint8_t* text, size_t length) override;

 private:
  int fd_ = -1;
};

// The printer's path: REGFORM_PRINTER, or /dev/lp0.
const char* PrinterPath();

}  // namespace regform
