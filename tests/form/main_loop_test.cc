#include "form/main_loop.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "form/form_definition.h"
#include "platform/forwarding_files.h"
#include "platform/key_codes.h"
#include "tests/form/form_fixture.h"

namespace regform {
namespace {

const std::string BlankMessage(79, ' ');

class MainLoop : public FormFixture {
 protected:
  // The fake keyboard answers Esc when its keys run out, which ends a cycle
  // quietly: a test short of keys would pass on the wrong path.
  void TearDown() override { EXPECT_EQ(fake.keyboard.underruns, 0) << "a test ran out of keys"; }
  void Start() { StartUp(app, fake.Get()); }
  std::string StatusText() const { return ScreenText(fake.console, 25, 1, 79); }
  // Runs the program as its entry does, to the program's end; returns the
  // exit code.
  int RunToEnd() {
    try {
      RunRegform(app, fake.Get());
    } catch (const ProgramStopped& stop) {
      return stop.code;
    }
    return -1;
  }
};

// Records, in order, the engine's memory being taken, the printer being
// opened and every file created, opened, committed or closed, each passed on
// to the fakes. An event that happens while the form stands on the screen is
// marked " (form shown)".
class EventRecorder {
 public:
  explicit EventRecorder(FakePlatform& fake)
      : fake_(fake), files_(*this), printer_(*this), heap_(*this) {
    fake.Get().files = &files_;
    fake.Get().printer = &printer_;
    fake.Get().heap = &heap_;
  }
  ~EventRecorder() {
    fake_.Get().files = &fake_.files;
    fake_.Get().printer = &fake_.printer;
    fake_.Get().heap = &fake_.heap;
  }
  EventRecorder(const EventRecorder&) = delete;
  EventRecorder& operator=(const EventRecorder&) = delete;
  bool FormShown() const { return ScreenText(fake_.console, 1, 31, 15) == "REGISTER   FORM"; }

  std::vector<std::string> events;

 private:
  void Add(const std::string& event) {
    events.push_back(event + (FormShown() ? " (form shown)" : ""));
  }

  class Files : public ForwardingFileSystem {
   public:
    explicit Files(EventRecorder& recorder)
        : ForwardingFileSystem(recorder.fake_.files), r_(recorder) {}
    int Create(const char* name, FileHandle* handle) override {
      r_.Add(std::string("create ") + name);
      return Named(ForwardingFileSystem::Create(name, handle), name, handle);
    }
    int Open(const char* name, FileHandle* handle) override {
      r_.Add(std::string("open ") + name);
      return Named(ForwardingFileSystem::Open(name, handle), name, handle);
    }
    int OpenReadOnly(const char* name, FileHandle* handle) override {
      r_.Add(std::string("open to read ") + name);
      return Named(ForwardingFileSystem::OpenReadOnly(name, handle), name, handle);
    }
    int Commit(FileHandle handle) override {
      r_.Add("commit " + names_[handle]);
      return ForwardingFileSystem::Commit(handle);
    }
    // Files committed together, in the order given.
    void CommitAll(const FileHandle* handles, int count, int* results) override {
      for (int i = 0; i < count; ++i) r_.Add("commit " + names_[handles[i]]);
      ForwardingFileSystem::CommitAll(handles, count, results);
    }
    int Close(FileHandle handle) override {
      r_.Add("close " + names_[handle]);
      return ForwardingFileSystem::Close(handle);
    }

   private:
    int Named(int error, const char* name, const FileHandle* handle) {
      if (error == 0) names_[*handle] = name;
      return error;
    }
    EventRecorder& r_;
    std::map<FileHandle, std::string> names_;
  };

  class Printer : public regform::Printer {
   public:
    explicit Printer(EventRecorder& recorder) : r_(recorder) {}
    bool Open() override {
      r_.Add("open the printer");
      return r_.fake_.printer.Open();
    }
    bool IsOpen() const override { return r_.fake_.printer.IsOpen(); }
    bool WriteLine(const uint8_t* text, size_t length) override {
      return r_.fake_.printer.WriteLine(text, length);
    }
    bool FinishPrintout() override { return r_.fake_.printer.FinishPrintout(); }
    void SetWatch(PrintWatch* watch) override { r_.fake_.printer.SetWatch(watch); }

   private:
    EventRecorder& r_;
  };

  // One event for a run of allocations, however many blocks it takes.
  class Heap : public regform::Heap {
   public:
    explicit Heap(EventRecorder& recorder) : r_(recorder) {}
    uint64_t TotalFree() override { return r_.fake_.heap.TotalFree(); }
    void* Allocate(size_t size) override {
      if (r_.events.empty() || r_.events.back() != "engine memory") r_.Add("engine memory");
      return r_.fake_.heap.Allocate(size);
    }

   private:
    EventRecorder& r_;
  };

  FakePlatform& fake_;
  Files files_;
  Printer printer_;
  Heap heap_;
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
  PressExtended(key::F9);
  Press(key::Esc);

  EXPECT_EQ(RunToEnd(), 0);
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
  Press(key::Tab);
  Type("My Title");
  PressExtended(key::F9);  // ends the edit, no command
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

// The clock moves on at every key the editor waits for; the form keeps
// showing, and the record keeps, the time read when the cycle began.
TEST_F(MainLoop, DateAndTimeAreThoseOfTheCycleStart) {
  Start();
  std::vector<std::string> shown_while_waiting;
  fake.keyboard.before_read = [&] {
    shown_while_waiting.push_back(ScreenText(fake.console, 1, 69, 11));
    fake.clock.time = {11, 0, 0, 0};
    fake.clock.date = {1995, 1, 17};
  };
  Type("ab");
  PressExtended(key::F9);
  EXPECT_TRUE(RunCycle(app));
  EXPECT_EQ(shown_while_waiting, std::vector<std::string>(4, " 9: 5:30: 7"));
  EXPECT_EQ(ScreenText(fake.console, 1, 69, 11), " 9: 5:30: 7");
  EXPECT_EQ(ScreenText(fake.console, 1, 1, 10), "1994/11/3 ");
  EXPECT_EQ(FieldString(app.record, field::Time), " 9: 5:30: 7");
  EXPECT_EQ(FieldString(app.record, field::Date), "1994/11/3");

  fake.keyboard.before_read = nullptr;
  PressExtended(key::F9);
  EXPECT_TRUE(RunCycle(app));
  EXPECT_EQ(ScreenText(fake.console, 1, 69, 11), "11: 0: 0: 0");
  EXPECT_EQ(ScreenText(fake.console, 1, 1, 10), "1995/ 1/17");
}

TEST_F(MainLoop, Line25IsBlankedBeforeTheCommandAndShowsItsMessageInRed) {
  Start();
  // Before the first cycle line 25 holds the frame's bottom edge.
  EXPECT_EQ(fake.console.At(40, 25).ch, 205);

  PressExtended(key::F9);  // no command: no message
  RunCycle(app);
  EXPECT_EQ(StatusText(), BlankMessage);
  EXPECT_EQ(app.message_line.Str(), BlankMessage);

  std::string during_edit;
  fake.keyboard.before_read = [&] { during_edit = StatusText(); };
  Press(key::Enter);  // Get on an empty database
  RunCycle(app);
  EXPECT_EQ(during_edit, BlankMessage);
  std::string message = "Record Not Found";
  EXPECT_EQ(StatusText(), message + std::string(79 - message.size(), ' '));
  EXPECT_EQ(ScreenColours(fake.console, 25, 1, 16), std::string(16, '4'));

  // The message stays while the next edit runs and is wiped after it.
  PressExtended(key::F9);
  RunCycle(app);
  EXPECT_EQ(during_edit, message + std::string(79 - message.size(), ' '));
  EXPECT_EQ(StatusText(), BlankMessage);
}

TEST_F(MainLoop, AShortMessageLeavesNothingOfTheLongerOneBefore) {
  Start();
  Type("01");
  PressExtended(key::F6);  // Add
  RunCycle(app);
  std::string added = "Record Has Been Added";
  EXPECT_EQ(StatusText(), added + std::string(79 - added.size(), ' '));

  PressExtended(key::Home);
  Press(key::Enter);  // Get by ENTRY "01"
  RunCycle(app);
  std::string found = "Record Found";
  EXPECT_EQ(StatusText(), found + std::string(79 - found.size(), ' '));
}

TEST_F(MainLoop, OnlyEscEndsTheCycles) {
  Start();
  struct Case {
    std::vector<uint8_t> keys;
    bool goes_on;
  } cases[] = {{{key::ExtendedPrefix, key::F9}, true},
               {{key::CtrlD}, true},
               {{key::ExtendedPrefix, key::F1}, true},
               {{key::Esc}, false}};
  for (const Case& c : cases) {
    for (uint8_t code : c.keys) Press(code);
    EXPECT_EQ(RunCycle(app), c.goes_on) << int(c.keys.back());
    EXPECT_EQ(app.edit_active, c.goes_on) << int(c.keys.back());
  }
}

TEST_F(MainLoop, EscAtTheUtilityMenuEndsTheProgramAfterTheMenuMessage) {
  Start();
  PressExtended(key::F10);
  Press(key::Esc);  // ends the menu's edit
  EXPECT_FALSE(RunCycle(app));
  EXPECT_EQ(app.last_key, key::Esc);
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
  Type("01First title");   // ENTRY is full after two characters
  PressExtended(key::F6);  // Add
  ASSERT_TRUE(RunCycle(app));
  Press(key::Esc);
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

// An index lost beside the records is made anew at start-up, empty: line 25
// says so, and how to fill it, once the form stands (the record with ENTRY
// "01" is then not found either, so the form is blank).
TEST_F(MainLoop, StartUpSaysWhichIndexWasMissing) {
  Start();
  Type("01First title");
  PressExtended(key::F6);
  ASSERT_TRUE(RunCycle(app));
  Shutdown(app);
  fake.files.Remove("REGISTER.I3");

  FormApp second{};
  StartUp(second, fake.Get());
  const std::string note = "REGISTER.I3 was missing; F10 F1 on ENTRY rebuilds it";
  EXPECT_EQ(ScreenText(fake.console, 25, 1, note.size()), note);
  EXPECT_EQ(ScreenColours(fake.console, 25, 1, note.size()), std::string(note.size(), '4'));
  EXPECT_EQ(ScreenText(fake.console, 2, 10, 2), "  ");
  Shutdown(second);
}

TEST_F(MainLoop, ShutdownClearsToWhiteAndClosesTheFiles) {
  Start();
  Shutdown(app);
  EXPECT_EQ(fake.files.OpenHandles(), 0);
  EXPECT_EQ(fake.console.TextColour(), 15);
  EXPECT_EQ(ScreenText(fake.console, 2), std::string(80, ' '));
  EXPECT_EQ(fake.console.At(1, 1).text_colour, 15);
}

struct StartUpCase {
  const char* what;
  bool files_from_an_earlier_run;
  std::vector<std::string> file_events;
};

// Start-up takes the engine's memory, opens the printer, then the data file
// and the indexes I3 and I4, each opened or else created, all before the form
// is drawn.
TEST_F(MainLoop, StartUpOrder) {
  const StartUpCase cases[] = {
      {"first run",
       false,
       {"open REGISTER.DAT", "create REGISTER.DAT", "open REGISTER.I3", "create REGISTER.I3",
        "open REGISTER.I4", "create REGISTER.I4"}},
      {"files from an earlier run",
       true,
       {"open REGISTER.DAT", "open REGISTER.I3", "open REGISTER.I4"}},
  };
  for (const StartUpCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(fake.files.Names().empty(), !c.files_from_an_earlier_run);
    EventRecorder recorder(fake);
    std::destroy_at(&app);
    std::construct_at(&app);
    StartUp(app, fake.Get());
    std::vector<std::string> expected = {"engine memory", "open the printer"};
    expected.insert(expected.end(), c.file_events.begin(), c.file_events.end());
    EXPECT_EQ(recorder.events, expected);
    EXPECT_TRUE(recorder.FormShown());
    Shutdown(app);
  }
}

// Shutdown clears the screen, flushes the data file, I3 and I4, then closes
// I3, I4 and the data file. The change before it is flushed in the same
// order while the form stands.
TEST_F(MainLoop, ShutdownOrder) {
  EventRecorder recorder(fake);
  Start();
  Type("01");
  PressExtended(key::F6);  // Add
  recorder.events.clear();
  ASSERT_TRUE(RunCycle(app));
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"commit REGISTER.DAT (form shown)",
                                                       "commit REGISTER.I3 (form shown)",
                                                       "commit REGISTER.I4 (form shown)"}));

  recorder.events.clear();
  Shutdown(app);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"commit REGISTER.DAT", "commit REGISTER.I3",
                                                       "commit REGISTER.I4", "close REGISTER.I3",
                                                       "close REGISTER.I4", "close REGISTER.DAT"}));
  EXPECT_EQ(fake.files.OpenHandles(), 0);
}

// Run as the program's entry runs it, through RunRegform to the program's
// end. Every key is used, no file is left open, the form no longer counts its
// files as open (so a late hang-up runs no second shutdown), and the record
// added on the way is there at the next start-up.
TEST_F(MainLoop, RunsAsTheProgramEntryRunsIt) {
  Type("01First title");
  PressExtended(key::F6);  // Add
  PressExtended(key::F9);  // no command
  Press(key::Esc);

  EXPECT_EQ(RunToEnd(), 0);
  EXPECT_EQ(fake.keyboard.Pending(), 0u);
  EXPECT_FALSE(app.edit_active);
  EXPECT_FALSE(app.files_open);
  EXPECT_TRUE(app.closed_cleanly);
  EXPECT_EQ(fake.files.OpenHandles(), 0);
  EXPECT_EQ(ScreenText(fake.console, 1), std::string(80, ' '));
  EXPECT_EQ(fake.files.Contents("REGISTER.DAT").size(), 2u * FormRecordLength);

  FormApp second{};
  StartUp(second, fake.Get());
  EXPECT_TRUE(second.files_open);
  EXPECT_EQ(ScreenText(fake.console, 2, 10, 2), "01");
  EXPECT_EQ(ScreenText(fake.console, 2, 21, 11), "First title");
  Shutdown(second);
}

}  // namespace
}  // namespace regform
