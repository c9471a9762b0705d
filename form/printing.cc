// Printing the form. The printout is the text of the form as screen_image
// holds it, without the frame and the colours:
//
//   lines 1..25   columns 1..79 of each screen_image line, trailing blanks
//                 included, each followed by CR LF (13, 10)
//   then          one more CR LF
//
// 25 * 81 + 2 = 2027 bytes, no form feed. The printer is opened at start-up;
// one that could not be opened then is tried again at every print, and until
// it opens every print fails on its first line.
//
// After the closing empty line the printout is finished; a printer that did
// not take it (a print command that failed) fails the attempt as a failed
// line does. A failed attempt shows the printer error on line 25 and waits
// for one key: Esc gives up (the message stays for the main loop to show),
// any other key sends the whole form again from line 1.

#include "form/printing.h"

#include "platform/key_codes.h"

namespace regform {

namespace {

constexpr int PrintedLines = 25;
constexpr int PrintedColumns = 79;
constexpr const char* PrinterErrorText =
    "Printer Error - Depress Enter to Try Again or Depress ESC To Exit";

// One attempt: true when all 25 lines went out and the printer took the
// finished printout. The closing empty line is sent after them; its failure
// is not reported.
bool SendForm(FormApp& app) {
  Printer& printer = *app.platform->printer;
  if (!printer.IsOpen() && !printer.Open()) return false;
  for (int line = 0; line < PrintedLines; ++line) {
    if (!printer.WriteLine(app.screen_image[line], PrintedColumns)) return false;
  }
  static const uint8_t no_text = 0;
  printer.WriteLine(&no_text, 0);
  return printer.FinishPrintout();
}

// Shows the printer error from (2, 25) in the current text colour and waits
// for one key; true when the user wants another attempt. A key that arrives
// as two codes (function and cursor keys) counts as one key other than Esc.
bool AskToRetry(FormApp& app) {
  Console& console = *app.platform->console;
  Keyboard& keyboard = *app.platform->keyboard;
  app.message_line.Assign(PrinterErrorText);
  console.GotoXY(2, 25);
  console.Write(app.message_line.chars, app.message_line.length);
  uint8_t answer = keyboard.ReadKey();
  if (answer == key::ExtendedPrefix) {
    keyboard.ReadKey();
    return true;
  }
  return answer != key::Esc;
}

}  // namespace

void StartPrinterOutput(FormApp& app) {
  app.platform->printer->Open();
}

void PrintForm(FormApp& app) {
  bool failed_before = false;
  while (!SendForm(app)) {
    if (!AskToRetry(app)) return;
    failed_before = true;
  }
  // A print that went through after a failed attempt: the error shown on
  // line 25 is no longer true, so the status line is blanked again.
  if (failed_before) app.message_line.Blank();
}

}  // namespace regform
