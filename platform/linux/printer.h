// The printer on Linux. The environment variable REGFORM_PRINTER says where
// printouts go:
//
//   a path       a printer device (/dev/lp0, /dev/usb/lp0) or a regular
//                file; a file is appended to, so printouts collect in it,
//                and created (readable by its owner only) when missing;
//   |COMMAND     each printout is piped to COMMAND, run with /bin/sh -c
//                (for example "|lp -d office"); a command that cannot be
//                started or that exits with a status other than 0 fails the
//                printout; its output is discarded;
//   unset/empty  /dev/lp0 when it exists; otherwise the print system's
//                default printer through "lp" when lp is on the PATH;
//                otherwise /dev/lp0, which then fails to open.
//
// Bytes go out unchanged (code page 437, no translation). A relative path
// and a command are taken from the directory kept by KeepPrinterDirectory
// (the current one when none was kept). A failed Open may be tried again.
//
// A command that ends before it has read the whole printout must fail the
// line, not end the program: starting one sets SIGPIPE to be ignored.
//
// A printout may take at most PrintTimeLimitSeconds from its first line to
// its finish. The printer never blocks: where a device, a pipe or a command
// keeps it waiting, it waits a tenth of a second at a time and asks its
// watch in between. A printout given up (by the watch or the time limit)
// fails the line or the finish that was waiting; a command's whole process
// group is then ended (SIGTERM, and SIGKILL for what is left of it a second
// later). Each command runs in a process group of its own for that.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <chrono>
#include <string>

#include "platform/printer.h"

namespace regform {

struct PrinterTarget {
  bool command = false;  // text is a shell command, not a path
  bool named = false;    // named in REGFORM_PRINTER (only such a file is created)
  std::string text;
};

// The target that REGFORM_PRINTER, /dev/lp0 and the PATH choose now.
PrinterTarget ChoosePrinterTarget();

// Keeps the current directory as the one printer paths and commands are
// taken from, for a program that is about to change its directory.
void KeepPrinterDirectory();

// The time limit of a printout: REGFORM_PRINT_TIMEOUT, a whole number of
// seconds from 1 up; unset, empty or anything else, DefaultPrintTimeLimit.
constexpr int DefaultPrintTimeLimit = 60;
int PrintTimeLimitSeconds();

class LinuxPrinter : public Printer {
 public:
  ~LinuxPrinter() override;
  bool Open() override;
  bool IsOpen() const override { return open_; }
  bool WriteLine(const uint8_t* text, size_t length) override;
  bool FinishPrintout() override;
  void SetWatch(PrintWatch* watch) override { watch_ = watch; }

 private:
  using Clock = std::chrono::steady_clock;

  bool OpenPath(const std::string& path);
  bool WriteWhole(iovec* pieces, int count);
  bool WaitRound(int fd, short events);
  bool StartCommand();
  bool EndCommand();
  bool AwaitCommand(int* status);
  void StopCommand();
  void ForgetCommand();

  PrinterTarget target_;
  bool open_ = false;
  int fd_ = -1;             // the device or file, or the pipe to the running command
  pid_t command_ = -1;      // the running command of the printout, leader of its process group
  int command_end_ = -1;    // a pidfd of the command, readable once it has ended; -1: none
  bool command_ok_ = true;  // how the last command ended
  bool in_printout_ = false;
  Clock::time_point deadline_;  // of the printout under way
  PrintWatch* watch_ = nullptr;
};

}  // namespace regform
