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
//
// While an attempt is under way line 25 says so and that Esc gives it up.
// A printer that has to wait (a print command still running, a printer that
// takes nothing) asks the form whether to give up: Esc does, any other key
// typed meanwhile is dropped. The printer ends the wait at its own time
// limit too; either way the attempt fails as a failed line does.

#include "form/printing.h"

#include "form/esc_watch.h"
#include "platform/key_codes.h"

namespace regform {

namespace {

constexpr int PrintedLines = 25;
constexpr int PrintedColumns = 79;
constexpr const char* PrinterErrorText =
    "Printer Error - Depress Enter to Try Again or Depress ESC To Exit";
constexpr const char* PrintingText = "Printing - Depress ESC To Give Up";
// The printer's texts stand from column 2 of line 25; the printing note
// blanks the rest of the line up to column 79, the end of a message.
constexpr int NoteColumn = 2, NoteEndColumn = 79, NoteLine = 25;

// Asked by the printer while it waits: Esc typed meanwhile gives the
// printout up (EscTyped).
class EscGivesUp : public PrintWatch {
 public:
  explicit EscGivesUp(Keyboard& keyboard) : keyboard_(keyboard) {}
  bool GiveUp() override { return EscTyped(keyboard_); }

 private:
  Keyboard& keyboard_;
};

// Says on line 25, in the current text colour, that the form is printing.
void ShowPrintingNote(Console& console) {
  console.GotoXY(NoteColumn, NoteLine);
  console.Write(PrintingText);
  while (console.WhereX() <= NoteEndColumn && console.WhereY() == NoteLine) console.Write(' ');
}

// One attempt: true when all 25 lines went out and the printer took the
// finished printout. The closing empty line is sent after them; its failure
// is not reported.
bool SendForm(FormApp& app) {
  Printer& printer = *app.platform->printer;
  if (!printer.IsOpen() && !printer.Open()) return false;
  ShowPrintingNote(*app.platform->console);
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
  Printer& printer = *app.platform->printer;
  EscGivesUp watch(*app.platform->keyboard);
  printer.SetWatch(&watch);
  bool failed_before = false, printed = false;
  while (!(printed = SendForm(app)) && AskToRetry(app)) failed_before = true;
  printer.SetWatch(nullptr);
  // A print that went through after a failed attempt: the error shown on
  // line 25 is no longer true, so the status line is blanked again.
  if (printed && failed_before) app.message_line.Blank();
}

}  // namespace regform
