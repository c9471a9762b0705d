#include "form/main_loop.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "form/form_definition.h"
#include "tests/form/form_fixture.h"

namespace regform {
namespace {

constexpr uint8_t Esc = 27, Enter = 13, Tab = 9;
const std::string BlankMessage(79, ' ');

class MainLoop : public FormFixture {
 protected:
  void Start() { StartUp(app, fake.Get()); }
  std::string StatusText() const { return ScreenText(fake.console, 25, 1, 79); }
};

TEST_F(MainLoop, FirstRunInAnEmptyDirectoryEndsOnEscOnAClearedScreen) {
  // The form as the first key wait finds it.
  std::string top, entry_line, prompt_line;
  int cursor_column = 0, cursor_line = 0;
  fake.keyboard.before_read = [&] {
    if (!top.empty()) return;
    top = ScreenText(fake.console, 1);
    entry_line = ScreenText(fake.console, 2);
    prompt_line = ScreenText(fake.console, 23, 3, 75);
    cursor_column = fake.console.WhereX();
    cursor_line = fake.console.WhereY();
  };
  fake.clock.time = {14, 3, 9, 55};
  fake.clock.date = {2026, 12, 4};
  PressExtended(scan::F9);
  Press(Esc);

  int exit_code = -1;
  try {
    RunRegform(fake.Get());
  } catch (const ProgramStopped& stop) {
    exit_code = stop.code;
  }
  EXPECT_EQ(exit_code, 0);
  EXPECT_TRUE(fake.program_end.stopped);

  EXPECT_EQ(top.substr(0, 10), "2026/12/4 ");
  EXPECT_EQ(top.substr(30, 15), "REGISTER   FORM");
  EXPECT_EQ(top.substr(68, 11), "14: 3: 9:55");
  EXPECT_EQ(entry_line.substr(2, 6), "ENTRY:");
  EXPECT_EQ(prompt_line, std::string(PromptText) + "    ");
  EXPECT_EQ(cursor_column, 10);
  EXPECT_EQ(cursor_line, 2);

  for (const char* name : {"REGISTER.DAT", "REGISTER.I3", "REGISTER.I4"}) {
    EXPECT_TRUE(fake.files.Exists(name)) << name;
  }
  EXPECT_EQ(fake.files.OpenHandles(), 0);
  for (int line = 1; line <= 25; ++line) {
    for (int column = 1; column <= 80; ++column) {
      const Cell& cell = fake.console.At(column, line);
      ASSERT_EQ(cell.ch, ' ') << column << "," << line;
      ASSERT_EQ(cell.text_colour, 15) << column << "," << line;
      ASSERT_EQ(cell.back_colour, 0) << column << "," << line;
    }
  }
  EXPECT_EQ(fake.keyboard.underruns, 0);
}

TEST_F(MainLoop, CycleStoresPromptDateAndTimeAndGathersTheEdit) {
  Start();
  FillField(app.record, field::PromptLine, std::string(75, 'z'));
  fake.clock.date = {1994, 3, 5};
  Press(Tab);
  Type("My Title");
  PressExtended(scan::F9);  // ends the edit, no command
  EXPECT_TRUE(RunCycle(app));
  EXPECT_TRUE(app.edit_active);
  EXPECT_EQ(app.current_field, field::Title);

  EXPECT_EQ(FieldLengthByte(app.record, field::PromptLine), 71);
  EXPECT_EQ(FieldChars(app.record, field::PromptLine), std::string(PromptText) + "zzzz");
  EXPECT_EQ(FieldString(app.record, field::Date), "1994/ 3/5");
  EXPECT_EQ(FieldString(app.record, field::Time), " 9: 5:30: 7");
  EXPECT_EQ(FieldChars(app.record, field::Title).substr(0, 9), "My Title ");
  EXPECT_EQ(FieldLengthByte(app.record, field::Title), ' ');
}

TEST_F(MainLoop, DateAndTimeAreThoseOfTheCycleStart) {
  Start();
  fake.keyboard.before_read = [&] { fake.clock.time = {11, 0, 0, 0}; };
  PressExtended(scan::F9);
  RunCycle(app);
  EXPECT_EQ(ScreenText(fake.console, 1, 69, 11), " 9: 5:30: 7");
  fake.keyboard.before_read = nullptr;
  PressExtended(scan::F9);
  RunCycle(app);
  EXPECT_EQ(ScreenText(fake.console, 1, 69, 11), "11: 0: 0: 0");
}

TEST_F(MainLoop, Line25IsBlankedBeforeTheCommandAndShowsItsMessageInRed) {
  Start();
  // Before the first cycle line 25 holds the frame's bottom edge.
  EXPECT_EQ(fake.console.At(40, 25).ch, 205);

  PressExtended(scan::F9);  // no command: no message
  RunCycle(app);
  EXPECT_EQ(StatusText(), BlankMessage);
  EXPECT_EQ(app.message_line.Str(), BlankMessage);

  std::string during_edit;
  fake.keyboard.before_read = [&] { during_edit = StatusText(); };
  Press(Enter);  // Get on an empty database
  RunCycle(app);
  EXPECT_EQ(during_edit, BlankMessage);
  std::string message = "Record Not Found";
  EXPECT_EQ(StatusText(), message + std::string(79 - message.size(), ' '));
  EXPECT_EQ(ScreenColours(fake.console, 25, 1, 16), std::string(16, '4'));

  // The message stays while the next edit runs and is wiped after it.
  PressExtended(scan::F9);
  RunCycle(app);
  EXPECT_EQ(during_edit, message + std::string(79 - message.size(), ' '));
  EXPECT_EQ(StatusText(), BlankMessage);
}

TEST_F(MainLoop, AShortMessageLeavesNothingOfTheLongerOneBefore) {
  Start();
  Type("01");
  PressExtended(scan::F6);  // Add
  RunCycle(app);
  std::string added = "Record Has Been Added";
  EXPECT_EQ(StatusText(), added + std::string(79 - added.size(), ' '));

  PressExtended(scan::Home);
  Press(Enter);  // Get by ENTRY "01"
  RunCycle(app);
  std::string found = "Record Found";
  EXPECT_EQ(StatusText(), found + std::string(79 - found.size(), ' '));
}

TEST_F(MainLoop, OnlyEscEndsTheCycles) {
  Start();
  struct Case {
    std::vector<uint8_t> keys;
    bool goes_on;
  } cases[] = {{{0, scan::F9}, true}, {{4}, true}, {{0, scan::F1}, true}, {{Esc}, false}};
  for (const Case& c : cases) {
    for (uint8_t key : c.keys) Press(key);
    EXPECT_EQ(RunCycle(app), c.goes_on) << int(c.keys.back());
    EXPECT_EQ(app.edit_active, c.goes_on) << int(c.keys.back());
  }
}

TEST_F(MainLoop, EscAtTheUtilityMenuEndsTheProgramAfterTheMenuMessage) {
  Start();
  PressExtended(scan::F10);
  Press(Esc);  // ends the menu's edit
  EXPECT_FALSE(RunCycle(app));
  EXPECT_EQ(app.last_key, Esc);
  EXPECT_EQ(ScreenText(fake.console, 25, 1, 15), " Invalid Option");
  EXPECT_EQ(fake.keyboard.underruns, 0);
}

TEST_F(MainLoop, StartUpShowsADataFileThatCouldNeitherBeOpenedNorCreated) {
  fake.files.create_error["REGISTER.DAT"] = EACCES;
  Start();
  std::string message = "Database Could Not Be opened/Created";
  EXPECT_EQ(ScreenText(fake.console, 25, 1, message.size()), message);
  EXPECT_EQ(ScreenColours(fake.console, 25, 1, message.size()), std::string(message.size(), '4'));
  EXPECT_EQ(app.message_line.Str(), BlankMessage);
  // The form itself stands as usual.
  EXPECT_EQ(ScreenText(fake.console, 1, 31, 15), "REGISTER   FORM");
}

TEST_F(MainLoop, StartUpWithoutTroubleLeavesTheFrameOnLine25) {
  Start();
  EXPECT_EQ(fake.console.At(1, 25).ch, 200);
  EXPECT_EQ(fake.console.At(79, 25).ch, 188);
  EXPECT_EQ(app.message_line.Str(), BlankMessage);
  EXPECT_EQ(app.current_field, 1);
}

TEST_F(MainLoop, ARecordAddedWithEntry01IsShownAtTheNextStartUp) {
  Start();
  Type("01First title");    // ENTRY is full after two characters
  PressExtended(scan::F6);  // Add
  ASSERT_TRUE(RunCycle(app));
  Press(Esc);
  ASSERT_FALSE(RunCycle(app));
  Shutdown(app);
  EXPECT_EQ(fake.files.OpenHandles(), 0);

  FormApp second{};
  StartUp(second, fake.Get());
  EXPECT_EQ(ScreenText(fake.console, 2, 10, 2), "01");
  EXPECT_EQ(ScreenText(fake.console, 2, 21, 11), "First title");
  // The stored prompt and date come along: the record was added in a cycle.
  EXPECT_EQ(FieldLengthByte(second.record, field::PromptLine), 71);
}

TEST_F(MainLoop, ShutdownClearsToWhiteAndClosesTheFiles) {
  Start();
  Shutdown(app);
  EXPECT_EQ(fake.files.OpenHandles(), 0);
  EXPECT_EQ(fake.console.TextColour(), 15);
  EXPECT_EQ(ScreenText(fake.console, 2), std::string(80, ' '));
  EXPECT_EQ(fake.console.At(1, 1).text_colour, 15);
}

}  // namespace
}  // namespace regform
