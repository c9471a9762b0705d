// Printing the form with F5: the exact bytes of a printout, the printer
// error with its retry and Esc, and a printer that is missing at start-up.

#include <cstring>
#include <functional>

#include "tests/form/form_fixture.h"

namespace regform {
namespace {

const std::string PrinterError =
    "Printer Error - Depress Enter to Try Again or Depress ESC To Exit";

// A 79-character printed line with texts placed at their columns.
struct Placed {
  int column;
  std::string text;
};
std::string PrintedLine(std::initializer_list<Placed> texts) {
  std::string line(79, ' ');
  for (const Placed& placed : texts)
    line.replace(placed.column - 1, placed.text.size(), placed.text);
  return line;
}

// The printout of the form right after start-up with no record found, on
// the fake clock's 3 November 1994, 9:05:30.07.
std::string StartUpPrintout() {
  std::string lines[26];
  lines[1] = PrintedLine({{1, "1994/11/3"}, {31, "REGISTER   FORM"}, {69, " 9: 5:30: 7"}});
  lines[2] = PrintedLine({{3, "ENTRY:"}, {13, "TITLE:"}});
  lines[4] = PrintedLine({{3, "REGISTRATION FEE:"}, {46, "REGISTER TO:"}});
  lines[6] = PrintedLine({{3, "DESCRIPTION:"}});
  lines[11] = PrintedLine({{3, "NAME:"}, {41, "SSN:"}});
  lines[12] = PrintedLine({{3, "ADDRESS:"}});
  lines[13] = PrintedLine({{3, "CITY:"}, {33, "ST:"}, {41, "ZIP:"}, {58, "PHONE:"}});
  lines[23] =
      PrintedLine({{3, "Depress F5 to Print when Filled out - ESC To Exit - F2 For Other titles"}});
  lines[24] = PrintedLine(
      {{1, " Ent-Get  F2-Next  F3-Prev  F4-Find  F5-List  F6-Add  F7-Updt  F8-Del F10-Util "}});
  std::string printout;
  for (int line = 1; line <= 25; ++line) {
    printout += lines[line].empty() ? std::string(79, ' ') : lines[line];
    printout += "\r\n";
  }
  return printout + "\r\n";
}

std::string Output(const FakePrinter& printer) {
  return std::string(printer.output.begin(), printer.output.end());
}

class PrintingTest : public RunningForm {
 protected:
  explicit PrintingTest(bool start_now = true) : RunningForm(start_now) {}

  // Runs one cycle ending with F5 on ENTRY; `answers` are the keys for the
  // printer message, each read while the message is on screen. `on_answer`
  // runs as each code of an answer is about to be read.
  std::string PrintWithAnswers(std::initializer_list<Key> answers,
                               std::function<void()> on_answer = nullptr) {
    int codes_read = 0;
    fake.keyboard.before_read = [&] {
      // The printer message stands from column 2 only while its key is
      // awaited (the main loop writes messages from column 1).
      if (ScreenText(fake.console, 25, 2, 65) != PrinterError) return;
      screen_at_answer.push_back(ScreenText(fake.console, 25, 1, 80));
      colours_at_answer.push_back(ScreenColours(fake.console, 25, 2, 65));
      if (on_answer) on_answer();
      ++codes_read;
    };
    Queue(keys::F5);
    for (Key key : answers) Queue(key);
    std::string message = Cycle();
    fake.keyboard.before_read = nullptr;
    // An answer that comes as two codes is read whole while the message
    // stands (and nothing of it is left for the next edit).
    int codes = 0;
    for (Key key : answers) codes += key.extended ? 2 : 1;
    EXPECT_EQ(codes_read, codes);
    return message;
  }

  std::vector<std::string> screen_at_answer;
  std::vector<std::string> colours_at_answer;
};

TEST_F(PrintingTest, PrintoutRightAfterStartUpIsTheFormText) {
  EXPECT_EQ(Run(keys::F5, field::Entry), "");
  std::string printout = Output(fake.printer);
  EXPECT_EQ(printout.size(), 2027u);
  EXPECT_EQ(printout, StartUpPrintout());
  for (uint8_t frame : {186, 187, 188, 200, 201, 205}) {
    EXPECT_EQ(printout.find(static_cast<char>(frame)), std::string::npos) << int(frame);
  }
  EXPECT_EQ(app.message_line.Str(), std::string(79, ' '));
  EXPECT_EQ(ScreenText(fake.console, 25, 1, 79), std::string(79, ' '));
}

TEST_F(PrintingTest, PrintsTheFormAsEditedWithColumn80Left) {
  Fill(17, "JANE DOE");
  // Column 80 is never printed, whatever the image holds there.
  app.screen_image[1][79] = 'X';
  EXPECT_EQ(Run(keys::F5, field::Entry), "");
  std::string printout = Output(fake.printer);
  ASSERT_EQ(printout.size(), 2027u);
  EXPECT_EQ(printout.substr(10 * 81, 81),
            PrintedLine({{3, "NAME:"}, {12, "JANE DOE"}, {41, "SSN:"}}) + "\r\n");
  EXPECT_EQ(printout.find('X'), std::string::npos);
}

// Each answer other than Esc sends the whole form again from line 1; a key
// that comes as two codes counts as one key.
TEST_F(PrintingTest, FailedLineAsksAndAnyKeyButEscPrintsAgain) {
  const struct {
    const char* what;
    Key answer;
  } answers[] = {{"Enter", keys::Enter}, {"a letter", {false, 'x'}}, {"F2", keys::F2}};
  for (const auto& c : answers) {
    SCOPED_TRACE(c.what);
    fake.printer.output.clear();
    fake.printer.lines_before_failure = 3;
    std::string message =
        PrintWithAnswers({c.answer}, [&] { fake.printer.lines_before_failure = -1; });
    // The attempt that failed sent three lines; the retry sent all.
    std::string printout = Output(fake.printer);
    ASSERT_EQ(printout.size(), 3u * 81 + 2027);
    EXPECT_EQ(printout.substr(3 * 81), StartUpPrintout());
    EXPECT_EQ(printout.substr(0, 3 * 81), StartUpPrintout().substr(0, 3 * 81));
    // The message stood from column 2 in the field's colour (ENTRY: green)
    // while the key was awaited.
    ASSERT_EQ(screen_at_answer.size(), c.answer.extended ? 2u : 1u);
    EXPECT_EQ(screen_at_answer[0].substr(1, 65), PrinterError);
    EXPECT_EQ(colours_at_answer[0], std::string(65, '2'));
    // The print went through in the end: line 25 is blank again.
    EXPECT_EQ(message, "");
    EXPECT_EQ(app.message_line.Str(), std::string(79, ' '));
    EXPECT_EQ(ScreenText(fake.console, 25, 1, 79), std::string(79, ' '));
    EXPECT_TRUE(app.edit_active);
    screen_at_answer.clear();
    colours_at_answer.clear();
  }
}

TEST_F(PrintingTest, EscAtThePrinterMessageGivesUpAndTheProgramGoesOn) {
  fake.printer.lines_before_failure = 0;
  std::string message = PrintWithAnswers({keys::Esc});
  EXPECT_EQ(message, PrinterError);
  EXPECT_TRUE(app.edit_active);
  EXPECT_EQ(fake.printer.output.size(), 0u);
  // The main loop writes the message from column 1 over the one written from
  // column 2: the last letter stands twice.
  EXPECT_EQ(ScreenText(fake.console, 25, 1, 67), PrinterError + "t ");
  EXPECT_EQ(ScreenColours(fake.console, 25, 1, 65), std::string(65, '4'));
}

TEST_F(PrintingTest, SeveralFailedAttemptsThenEsc) {
  fake.printer.lines_before_failure = 0;
  EXPECT_EQ(PrintWithAnswers({keys::Enter, keys::Enter, keys::Esc}), PrinterError);
  EXPECT_EQ(screen_at_answer.size(), 3u);
}

// A printer that did not take the finished printout (a print command that
// failed) is a failed attempt: the same message, the same choice, and a retry
// sends the whole printout again.
TEST_F(PrintingTest, PrintoutThePrinterDidNotTakeAsksLikeAFailedLine) {
  fake.printer.finish_ok = false;
  std::string message = PrintWithAnswers({keys::Enter}, [&] { fake.printer.finish_ok = true; });
  EXPECT_EQ(message, "");
  EXPECT_EQ(fake.printer.finished, (std::vector<size_t>{2027, 2 * 2027}));
  EXPECT_EQ(Output(fake.printer), StartUpPrintout() + StartUpPrintout());

  fake.printer.finish_ok = false;
  EXPECT_EQ(PrintWithAnswers({keys::Esc}), PrinterError);
  EXPECT_EQ(fake.printer.finished.size(), 3u);
}

const std::string PrintingNote = " Printing - Depress ESC To Give Up";

// While an attempt waits at the printer, line 25 says that the form prints
// and that Esc gives up, in the field's colour (ENTRY: green). Keys typed
// meanwhile are dropped, Esc gives the attempt up, and the printer error
// then asks as for a failed line.
TEST_F(PrintingTest, EscWhileThePrinterWaitsGivesTheAttemptUp) {
  const struct {
    const char* what;
    Key answer;
    std::string message;
    size_t printed;
  } cases[] = {
      {"then Enter prints again", keys::Enter, "", 5 * 81 + 2027},
      {"then Esc gives up", keys::Esc, PrinterError, 5 * 81},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.printer.output.clear();
    fake.printer.given_up = 0;
    fake.printer.wait_at_line = 5;
    std::vector<std::string> line_25;
    fake.printer.while_waiting = [&](int round) {
      line_25.push_back(ScreenText(fake.console, 25, 1, 79));
      EXPECT_EQ(ScreenColours(fake.console, 25, 2, 33), std::string(33, '2'));
      if (round < 2) return;
      Type("x");
      Queue(keys::F2);
      Queue(keys::Esc);
      Queue(c.answer);  // the answer to the printer error
      fake.printer.wait_at_line = -1;
    };
    Queue(keys::F5);
    EXPECT_EQ(Cycle(), c.message);
    EXPECT_EQ(fake.printer.given_up, 1);
    EXPECT_EQ(line_25, std::vector<std::string>(3, PrintingNote + std::string(79 - 34, ' ')));
    EXPECT_EQ(fake.printer.output.size(), c.printed);
    EXPECT_EQ(Output(fake.printer).substr(5 * 81), c.printed > 5 * 81 ? StartUpPrintout() : "");
    EXPECT_FALSE(fake.printer.watched()) << "the printer keeps a watch past the print";
    EXPECT_TRUE(app.edit_active);
  }
}

// A wait that the printer ends itself (its time limit) fails the attempt
// the same way.
TEST_F(PrintingTest, WaitEndedByThePrinterAsksLikeAFailedLine) {
  fake.printer.wait_at_line = 0;
  fake.printer.wait_rounds = 3;
  // Esc is typed once the message asks (typed earlier, it would give the
  // wait up).
  int answers = 0;
  fake.keyboard.before_read = [&] {
    if (ScreenText(fake.console, 25, 2, 65) != PrinterError) return;
    EXPECT_EQ(fake.printer.timed_out, 1);
    Queue(keys::Esc);
    ++answers;
  };
  Queue(keys::F5);
  EXPECT_EQ(Cycle(), PrinterError);
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(fake.printer.given_up, 0);
  EXPECT_EQ(fake.printer.output.size(), 0u);
  EXPECT_EQ(ScreenText(fake.console, 25, 1, 67), PrinterError + "t ");
}

class MissingPrinterTest : public PrintingTest {
 protected:
  MissingPrinterTest() : PrintingTest(false) {
    fake.printer.can_open = false;
    Start();
  }
};

TEST_F(MissingPrinterTest, StartUpDoesNotReportIt) {
  EXPECT_EQ(fake.printer.open_attempts, 1);
  EXPECT_EQ(ScreenText(fake.console, 25, 2, 78).find("Printer"), std::string::npos);
}

TEST_F(MissingPrinterTest, EachPrintTriesToOpenItAgain) {
  EXPECT_EQ(PrintWithAnswers({keys::Esc}), PrinterError);
  EXPECT_EQ(fake.printer.open_attempts, 2);
  EXPECT_EQ(PrintWithAnswers({keys::Enter, keys::Esc}), PrinterError);
  EXPECT_EQ(fake.printer.open_attempts, 4);

  // Switched on between two prints: the next print goes out whole.
  fake.printer.can_open = true;
  EXPECT_EQ(Run(keys::F5, field::Entry), "");
  EXPECT_EQ(Output(fake.printer).size(), 2027u);
}

TEST_F(MissingPrinterTest, PrinterSwitchedOnWhileTheMessageWaits) {
  std::string message = PrintWithAnswers({keys::Enter}, [&] { fake.printer.can_open = true; });
  EXPECT_EQ(message, "");
  EXPECT_EQ(Output(fake.printer).size(), 2027u);
  EXPECT_EQ(ScreenText(fake.console, 25, 1, 79), std::string(79, ' '));
}

}  // namespace
}  // namespace regform
