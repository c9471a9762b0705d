// The program's fatal report: the log file's bytes, the box on the console,
// the beep, the key wait and the program's end.
#include "form/fatal_report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/record_file.h"
#include "form/main_loop.h"
#include "tests/form/form_fixture.h"

namespace regform {
namespace {

const std::string Detail = ": Run VABuild without the /E- option for debugging info.";
const std::string Logged = "See VACCESS.ERR for more information";
const std::string NotLogged = "Could not create error file VACCESS.ERR";

// The value after head on the log's line that starts with it, or "".
std::string LogValue(const std::string& log, const std::string& head) {
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find("\r\n", at);
    if (end == std::string::npos) end = log.size();
    if (log.compare(at, head.size(), head) == 0)
      return log.substr(at + head.size(), end - at - head.size());
    at = end + 2;
  }
  return "";
}

// What the report left behind.
struct FatalStop {
  bool stopped = false;  // the program was ended
  int exit_code = -1;
  bool logged = false;  // VACCESS.ERR exists
  std::string log;      // its bytes
  std::string file;     // the log's "File: " value, "" when the line is absent
};

class FatalReportTest : public FormFixture {
 protected:
  // Reports made here directly, not through the engine, find no short
  // transfer left behind by an earlier test.
  FatalReportTest() { Engine() = EngineState{}; }

  // Runs body and catches the program's end. Queues the key that the report
  // waits for and removes any earlier VACCESS.ERR first, unless asked to
  // keep it.
  FatalStop RunToFatal(const std::function<void()>& body, bool keep_earlier_log = false) {
    if (!keep_earlier_log) fake.files.Remove("VACCESS.ERR");
    fake.keyboard.Push(' ');
    FatalStop stop;
    try {
      body();
    } catch (const ProgramStopped& end) {
      stop.stopped = true;
      stop.exit_code = end.code;
    }
    stop.logged = fake.files.Exists("VACCESS.ERR");
    if (stop.logged) {
      const std::vector<uint8_t>& bytes = fake.files.Contents("VACCESS.ERR");
      stop.log.assign(bytes.begin(), bytes.end());
      stop.file = LogValue(stop.log, "File: ");
    }
    return stop;
  }
  FatalStop Report(uint16_t code, const std::string& name, RecordNumber n) {
    ShortString<255> counted;
    counted.Assign(name.c_str());
    return RunToFatal([&] { FatalReport(fake.Get()).OnFatalError(code, counted.Raw(), n); });
  }
  // The engine started as the form starts it, the report its handler, and
  // a new REGISTER.DAT; the clock at 9:05:30 on 11/3/1994.
  void StartWithNewDataFile(RecordFile& file) {
    fake.clock.time = TimeOfDay{9, 5, 30, 7};
    fake.clock.date = CalendarDate{1994, 11, 3};
    StartFormEngine(app);
    CreateRecordFile(file, FileName("REGISTER.DAT").Raw(), 1396);
  }
  std::string Text(int column, int line, size_t length) const {
    return ScreenLine(fake.console, line).substr(column - 1, length);
  }
  // Fills the screen with 'x' in yellow on blue (all but the last cell,
  // which would scroll), so that every cell the report touches shows.
  void PaintScreen() {
    Console& console = fake.console;
    console.SetTextColour(14);
    console.SetBackgroundColour(1);
    console.ClearWindow();
    for (int i = 0; i < ScreenColumns * ScreenLines - 1; ++i) console.Write('x');
    console.GotoXY(1, 1);
  }
};

// Through the engine as the form starts it: the report is its handler.
TEST_F(FatalReportTest, LogOfAShortReadOfSlot17) {
  RecordFile file;
  StartWithNewDataFile(file);
  std::vector<uint8_t> record(1396);
  const FatalStop stop = RunToFatal([&] { ReadRecord(file, 17, record.data()); });
  EXPECT_EQ(stop.log,
            "Vorla Access Fatal Error generated at  9:5:30 11/3/1994\r\n"
            "\r\n"
            "Error 100: Run VABuild without the /E- option for debugging info.\r\n"
            "\r\n"
            "File: REGISTER.DAT\r\n"
            "Record: 17\r\n");
}

// A write cut short by a full disk: the box and the log say error 101 as
// for any short write; the line printed after the box adds the system's
// text, the cause the user can act on.
TEST_F(FatalReportTest, AFullDiskIsNamedAfterTheBoxOnly) {
  RecordFile file;
  StartWithNewDataFile(file);
  fake.files.max_file_size = 1396 + 700;  // the log still fits
  std::vector<uint8_t> record(1396, 'r');
  const FatalStop stop = RunToFatal([&] { WriteRecord(file, 1, record.data()); });
  EXPECT_EQ(stop.log,
            "Vorla Access Fatal Error generated at  9:5:30 11/3/1994\r\n"
            "\r\n"
            "Error 101: Run VABuild without the /E- option for debugging info.\r\n"
            "\r\n"
            "File: REGISTER.DAT\r\n"
            "Record: 1\r\n");
  EXPECT_EQ(Text(8, 20, 3 + Detail.size() + 1), "101" + Detail + " ");
  EXPECT_EQ(fake.program_end.notes,
            (std::vector<std::string>{"Vorla Access Error", "101" + Detail, Logged,
                                      "regform: error 101 in REGISTER.DAT, record 1: " +
                                          std::string(std::strerror(ENOSPC))}));
}

TEST_F(FatalReportTest, EmptyNameLogsFourLinesOnly) {
  const FatalStop stop = Report(engine_error::OutOfMemory, "", 0);
  EXPECT_EQ(stop.log, "Vorla Access Fatal Error generated at  9:5:30 11/3/1994\r\n\r\nError 1005" +
                          Detail + "\r\n\r\n");
  EXPECT_EQ(Text(8, 20, 4 + Detail.size()), "1005" + Detail);
}

TEST_F(FatalReportTest, LogQuotesNegativeRecordsAndCutsNamesTo66) {
  const std::string long_name(70, 'L');
  const FatalStop stop = Report(7, long_name, -5);
  EXPECT_EQ(stop.file, std::string(66, 'L'));
  EXPECT_EQ(stop.log.substr(stop.log.size() - 12), "Record: -5\r\n");
}

TEST_F(FatalReportTest, TimeAndDateHaveNoLeadingZeros) {
  struct Case {
    TimeOfDay time;
    CalendarDate date;
    const char* stamp;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, {2000, 1, 1}, "0:0:0 1/1/2000"},
      {{23, 59, 59, 99}, {2099, 12, 31}, "23:59:59 12/31/2099"},
      {{13, 7, 9, 50}, {1999, 10, 10}, "13:7:9 10/10/1999"},
  };
  for (const Case& c : cases) {
    fake.clock.time = c.time;
    fake.clock.date = c.date;
    const FatalStop stop = Report(100, "A.DAT", 1);
    const std::string head = "Vorla Access Fatal Error generated at  " + std::string(c.stamp);
    EXPECT_EQ(stop.log.substr(0, head.size() + 2), head + "\r\n") << c.stamp;
  }
}

TEST_F(FatalReportTest, ClockIsReadTimeFirstThenDate) {
  class RecordingClock : public Clock {
   public:
    TimeOfDay Now() override {
      calls += "T";
      return TimeOfDay{};
    }
    CalendarDate Today() override {
      calls += "D";
      return CalendarDate{};
    }
    std::string calls;
  } clock;
  fake.Get().clock = &clock;
  Report(100, "A.DAT", 1);
  EXPECT_EQ(clock.calls, "TD");
}

TEST_F(FatalReportTest, EachReportReplacesTheLog) {
  fake.files.Contents("vaccess.err") = std::vector<uint8_t>(5000, 'z');
  Report(101, "FIRST.DAT", 1);
  const FatalStop stop = Report(100, "SECOND.DAT", 2);
  int logs = 0;
  for (const std::string& name : fake.files.Names()) {
    std::string upper = name;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (upper == "VACCESS.ERR") ++logs;
  }
  EXPECT_EQ(logs, 1);
  EXPECT_EQ(stop.file, "SECOND.DAT");
  EXPECT_EQ(stop.log.find("FIRST"), std::string::npos);
  EXPECT_EQ(stop.log.find('z'), std::string::npos);
}

// The box, cell by cell, as it stands while the report waits for the key.
TEST_F(FatalReportTest, BoxCellsAndColoursAtTheKeyWait) {
  PaintScreen();
  std::vector<Cell> outside;
  bool checked = false;
  fake.keyboard.before_read = [&] {
    checked = true;
    const Console& console = fake.console;
    const std::string code_line = "1003" + Detail;
    for (int line = 1; line <= ScreenLines; ++line) {
      for (int column = 1; column <= ScreenColumns; ++column) {
        const Cell& cell = console.At(column, line);
        const bool in_box = line >= 18 && line <= 23 && column >= 5 && column <= 75;
        if (!in_box) {
          const uint8_t painted = column == 80 && line == 25 ? ' ' : 'x';
          ASSERT_EQ(cell, (Cell{painted, 14, 1})) << column << "," << line;
          continue;
        }
        uint8_t expected = ' ';
        const bool edge_row = line == 18 || line == 23;
        if (column == 5) {
          expected = line == 18 ? 201 : line == 23 ? 200 : 186;
        } else if (column == 75) {
          expected = line == 18 ? 187 : line == 23 ? 188 : 186;
        } else if (edge_row) {
          expected = 205;
          if (line == 18 && column >= 29 && column <= 48) {
            expected = static_cast<uint8_t>(std::string(" Vorla Access Error ")[column - 29]);
          }
        } else if (line == 20 && column >= 8 && column < 8 + static_cast<int>(code_line.size())) {
          expected = static_cast<uint8_t>(code_line[column - 8]);
        } else if (line == 22 && column >= 21 && column < 21 + static_cast<int>(Logged.size())) {
          expected = static_cast<uint8_t>(Logged[column - 21]);
        }
        ASSERT_EQ(cell, (Cell{expected, 15, 0})) << column << "," << line;
      }
    }
    // The log is written before the box waits.
    EXPECT_TRUE(fake.files.Exists("VACCESS.ERR"));
  };
  const FatalStop stop = Report(engine_error::RecordLengthMismatch, "REGISTER.DAT", 0);
  EXPECT_TRUE(checked);
  EXPECT_TRUE(stop.stopped);
}

TEST_F(FatalReportTest, AfterTheKeyRow24IsClearedLightGreyAndTheProgramEnds) {
  PaintScreen();
  const FatalStop stop = Report(100, "REGISTER.DAT", 17);
  const Console& console = fake.console;
  for (int column = 1; column <= ScreenColumns; ++column) {
    ASSERT_EQ(console.At(column, 24), (Cell{' ', 7, 0})) << column;
  }
  EXPECT_EQ(console.At(1, 25), (Cell{'x', 14, 1}));
  EXPECT_EQ(console.CursorColumn(), 1);
  EXPECT_EQ(console.CursorLine(), 24);
  EXPECT_EQ(console.Window().left, 1);
  EXPECT_EQ(console.Window().top, 1);
  EXPECT_EQ(console.Window().right, 80);
  EXPECT_EQ(console.Window().bottom, 25);
  EXPECT_EQ(Text(29, 18, 20), " Vorla Access Error ");  // the box stays
  EXPECT_EQ(fake.keyboard.Pending(), 0u);
  EXPECT_EQ(fake.keyboard.underruns, 0);
  EXPECT_TRUE(stop.stopped);
  EXPECT_EQ(stop.exit_code, 1);
  EXPECT_EQ(fake.program_end.exit_code, 1);
  EXPECT_EQ(fake.speaker.events, (std::vector<std::string>{"tone 220", "delay 200", "silence"}));
  EXPECT_EQ(fake.program_end.notes,
            (std::vector<std::string>{"Vorla Access Error", "100" + Detail, Logged,
                                      "regform: error 100 in REGISTER.DAT, record 17"}));
}

// The error printed after the box carries the system's text when the code
// is the system's error number, and no file part for an empty name.
TEST_F(FatalReportTest, LastNoteCarriesTheSystemsTextAndSkipsAnEmptyName) {
  Report(ENOSPC, "REGISTER.I3", 0);
  EXPECT_EQ(fake.program_end.notes.back(),
            "regform: error " + std::to_string(ENOSPC) +
                " in REGISTER.I3, record 0: " + std::strerror(ENOSPC));
  fake.program_end.notes.clear();
  const FatalStop stop = Report(engine_error::OutOfMemory, "", 0);
  EXPECT_EQ(stop.exit_code, 1);
  EXPECT_EQ(fake.program_end.notes, (std::vector<std::string>{"Vorla Access Error", "1005" + Detail,
                                                              Logged, "regform: error 1005"}));
}

TEST_F(FatalReportTest, LogThatCannotBeCreated) {
  fake.files.create_error["VACCESS.ERR.new"] = EACCES;
  PaintScreen();
  const FatalStop stop = Report(101, "REGISTER.DAT", 3);
  EXPECT_FALSE(stop.logged);
  EXPECT_EQ(Text(20, 22, NotLogged.size()), NotLogged);
  EXPECT_EQ(Text(19, 22, 1), " ");
  EXPECT_EQ(Text(8, 20, 3 + Detail.size()), "101" + Detail);
  EXPECT_EQ(fake.files.OpenHandles(), 0);
  EXPECT_EQ(stop.exit_code, 1);
  EXPECT_EQ(fake.program_end.notes[2], NotLogged);
  EXPECT_EQ(fake.program_end.notes[3], "regform: error 101 in REGISTER.DAT, record 3");
  EXPECT_FALSE(fake.files.Exists("VACCESS.ERR.new"));
}

// The log is written beside the old one and takes its place only whole: a
// log that does not fit on the disk leaves the previous log as it was, and
// the box says the log could not be created.
TEST_F(FatalReportTest, ALogThatCannotBeWrittenWholeLeavesThePreviousOne) {
  const std::vector<uint8_t> previous(300, 'p');
  fake.files.Contents("VACCESS.ERR") = previous;
  fake.files.max_file_size = 100;  // the new log's first two lines, no more
  PaintScreen();
  ShortString<255> name;
  name.Assign("REGISTER.I4");
  const FatalStop stop =
      RunToFatal([&] { FatalReport(fake.Get()).OnFatalError(101, name.Raw(), 29); }, true);
  EXPECT_EQ(stop.exit_code, 1);
  EXPECT_EQ(fake.files.Contents("VACCESS.ERR"), previous);
  EXPECT_FALSE(fake.files.Exists("VACCESS.ERR.new"));
  EXPECT_EQ(Text(20, 22, NotLogged.size()), NotLogged);
  EXPECT_EQ(fake.program_end.notes[2], NotLogged);
  EXPECT_EQ(fake.files.OpenHandles(), 0);
}

// The detail text is the same whatever the code; the code leads the line.
TEST_F(FatalReportTest, CodeLineForEveryCode) {
  const uint16_t codes[] = {2, 5, 100, 101, 1000, 1001, 1002, 1003, 1004, 1005, 1006, 65535};
  for (uint16_t code : codes) {
    const FatalStop stop = Report(code, "X.DAT", 0);
    const std::string line = std::to_string(code) + Detail;
    EXPECT_EQ(Text(8, 20, line.size()), line);
    EXPECT_EQ(Text(8 + line.size(), 20, 1), " ");
    EXPECT_NE(stop.log.find("\r\nError " + line + "\r\n"), std::string::npos) << code;
  }
}

TEST_F(FatalReportTest, CenterStartTruncatesTowardZero) {
  struct Case {
    int width, low, high, start;
  };
  const Case cases[] = {
      {36, 1, 66, 15}, {39, 1, 66, 14}, {70, 1, 80, 5}, {5, 1, 25, 10},
      {20, 5, 75, 25}, {7, 1, 2, -2},   {4, 1, -3, -3}, {-3, 1, 10, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CenterStart(c.width, c.low, c.high), c.start)
        << c.width << " " << c.low << " " << c.high;
  }
}

TEST_F(FatalReportTest, ErrorBoxRectangle) {
  const ScreenRect rect = CenteredRect(70, 5);
  EXPECT_EQ(rect.left, 5);
  EXPECT_EQ(rect.top, 18);
  EXPECT_EQ(rect.right, 75);
  EXPECT_EQ(rect.bottom, 23);
}

TEST_F(FatalReportTest, InnerRectangleOfAWindow) {
  struct Case {
    ScreenRect rect;
    int frame;
    ScreenRect inner;
  };
  const Case cases[] = {
      {{5, 18, 75, 23}, 15, {7, 19, 73, 22}},
      {{5, 18, 75, 23}, 0, {5, 18, 75, 23}},     // no frame
      {{10, 10, 20, 12}, 15, {12, 11, 18, 12}},  // too low to lose its bottom row
      {{10, 10, 20, 13}, 15, {12, 11, 18, 12}},
  };
  for (const Case& c : cases) {
    TextWindow w;
    DefineTextWindow(fake.console, w, "T", c.rect, 14, 0, c.frame, false);
    EXPECT_EQ(w.inner.left, c.inner.left);
    EXPECT_EQ(w.inner.top, c.inner.top);
    EXPECT_EQ(w.inner.right, c.inner.right);
    EXPECT_EQ(w.inner.bottom, c.inner.bottom);
    EXPECT_EQ(w.outer.bottom, c.rect.bottom);
    EXPECT_EQ(w.caption[0], 1);
    EXPECT_EQ(w.text_color, 14);
  }
}

TEST_F(FatalReportTest, WindowWithoutFrameIsOnlyCleared) {
  PaintScreen();
  TextWindow w;
  DefineTextWindow(fake.console, w, "Title", ScreenRect{10, 5, 20, 8}, 14, 2, 2, true);
  const Console& console = fake.console;
  for (int line = 5; line <= 8; ++line) {
    for (int column = 10; column <= 20; ++column) {
      ASSERT_EQ(console.At(column, line), (Cell{' ', 2, 2})) << column << "," << line;
    }
  }
  EXPECT_EQ(console.At(9, 5).ch, 'x');
  EXPECT_EQ(console.At(21, 8).ch, 'x');
  EXPECT_EQ(console.Window().left, 10);
  EXPECT_EQ(console.CursorColumn(), 10);
  EXPECT_EQ(console.CursorLine(), 5);
  EXPECT_EQ(console.TextColour(), 14);
  EXPECT_EQ(console.BackgroundColour(), 2);
}

}  // namespace
}  // namespace regform
