// The program's fatal error report.
//
// The log file VACCESS.ERR, replaced at every fatal error, holds these lines,
// each ended by CR LF (numbers in decimal without leading zeros):
//
//   Vorla Access Fatal Error generated at  H:M:S MONTH/DAY/YEAR
//   (empty)
//   Error CODE: Run VABuild without the /E- option for debugging info.
//   (empty)
//   File: NAME          only when the name is not empty
//   Record: N           only when the name is not empty
//
// The log is written as VACCESS.ERR.new beside it, committed, and renamed
// over VACCESS.ERR in one step, so that a log that cannot be written whole
// (a full disk) leaves the previous one as it was, and the box then says
// the log could not be created.
//
// The box on the screen, white on black, spans columns 5 to 75 and rows 18
// to 23 with a double-line frame and the title " Vorla Access Error " in its
// top edge; the code line starts at (8, 20) and the status line is centred
// on row 22.
#include "form/fatal_report.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/error_report.h"

namespace regform {
namespace {

constexpr const char* LogFileName = "VACCESS.ERR";
constexpr const char* LogFileNewName = "VACCESS.ERR.new";
constexpr const char* DetailText = ": Run VABuild without the /E- option for debugging info.";
constexpr const char* LoggedText = "See VACCESS.ERR for more information";
constexpr const char* NotLoggedText = "Could not create error file VACCESS.ERR";
constexpr size_t MaxDetailLength = 80;

namespace frame {
constexpr uint8_t TopLeft = 201, Horizontal = 205, TopRight = 187, Vertical = 186, BottomLeft = 200,
                  BottomRight = 188;
}

// A length-prefixed string cut to at most max characters.
struct Text {
  const uint8_t* chars;
  size_t length;
};
Text Cut(const uint8_t* counted, size_t max) {
  const size_t length = counted[0] < max ? counted[0] : max;
  return Text{counted + 1, length};
}

// One log line followed by CR LF; false when it was not written whole.
bool WriteLogLine(FileSystem& files, FileHandle handle, const char* head, Text tail) {
  char line[MaxDetailLength + 128];
  size_t length = std::strlen(head);
  std::memcpy(line, head, length);
  std::memcpy(line + length, tail.chars, tail.length);
  length += tail.length;
  line[length++] = '\r';
  line[length++] = '\n';
  int error = 0;
  return files.Write(handle, line, length, &error) == length && error == 0;
}

void WriteAt(Console& screen, int column, int line, const char* text) {
  screen.GotoXY(column, line);
  screen.Write(text);
}

void ShowScreen(Platform& platform) {
  if (platform.display != nullptr) platform.display->Show(*platform.console);
}

}  // namespace

void Beep(Speaker& speaker) {
  speaker.Tone(220);
  speaker.Delay(200);
  speaker.Silence();
}

bool WriteErrorLog(Platform& platform, uint16_t code, const uint8_t* name, RecordNumber n,
                   const uint8_t* detail) {
  const Text file_name = Cut(name, MaxFileNameLength);
  const Text detail_text = Cut(detail, MaxDetailLength);
  FileSystem& files = *platform.files;
  FileHandle handle = NoFile;
  if (files.Create(LogFileNewName, &handle) != 0) return false;

  const TimeOfDay time = platform.clock->Now();
  const CalendarDate date = platform.clock->Today();
  static const uint8_t nothing = 0;
  const Text none{&nothing, 0};
  char head[96];
  std::snprintf(head, sizeof head, "Vorla Access Fatal Error generated at  %d:%d:%d %d/%d/%d",
                time.hour, time.minute, time.second, date.month, date.day, date.year);
  bool whole = WriteLogLine(files, handle, head, none);
  whole = WriteLogLine(files, handle, "", none) && whole;
  std::snprintf(head, sizeof head, "Error %u", static_cast<unsigned>(code));
  whole = WriteLogLine(files, handle, head, detail_text) && whole;
  whole = WriteLogLine(files, handle, "", none) && whole;
  if (file_name.length > 0) {
    whole = WriteLogLine(files, handle, "File: ", file_name) && whole;
    std::snprintf(head, sizeof head, "Record: %ld", static_cast<long>(n));
    whole = WriteLogLine(files, handle, head, none) && whole;
  }
  whole = files.Commit(handle) == 0 && whole;
  whole = files.Close(handle) == 0 && whole;
  if (whole && files.Rename(LogFileNewName, LogFileName) == 0) return true;
  files.Remove(LogFileNewName);
  return false;
}

int CenterStart(int width, int low, int high) {
  const int16_t span = static_cast<int16_t>(high - low + 1);
  return span / 2 - static_cast<int16_t>(width) / 2;
}

ScreenRect CenteredRect(int width, int height) {
  ScreenRect rect;
  rect.left = static_cast<uint8_t>(CenterStart(width, 1, ScreenColumns));
  rect.right = static_cast<uint8_t>(rect.left + width);
  rect.top = static_cast<uint8_t>(CenterStart(height, 1, ScreenLines) + 8);
  rect.bottom = static_cast<uint8_t>(rect.top + height);
  return rect;
}

void DefineTextWindow(Console& screen, TextWindow& w, const char* title, ScreenRect rect, int text,
                      int back, int frame, bool draw_now) {
  w = TextWindow{};
  w.outer = rect;
  w.inner = rect;
  if (frame != back) {
    w.inner.left = static_cast<uint8_t>(rect.left + 2);
    w.inner.right = static_cast<uint8_t>(rect.right - 2);
    w.inner.top = static_cast<uint8_t>(rect.top + 1);
    if (w.inner.top + 1 < w.inner.bottom) w.inner.bottom = static_cast<uint8_t>(rect.bottom - 1);
  }
  w.text_color = static_cast<uint8_t>(text);
  w.back_color = static_cast<uint8_t>(back);
  w.frame_color = static_cast<uint8_t>(frame);
  const size_t length = std::strlen(title);
  w.caption[0] = static_cast<uint8_t>(length < 255 ? length : 255);
  std::memcpy(w.caption + 1, title, w.caption[0]);
  if (draw_now) OpenTextWindow(screen, w);
}

void DrawTextWindow(Console& screen, const TextWindow& w) {
  const ScreenRect& r = w.outer;
  screen.SetWindow(r.left, r.top, r.right, r.bottom);
  screen.SetBackgroundColour(w.back_color);
  // The blanks take the frame's colour too, so every cell of the window is
  // in the window's colours whatever was current before.
  screen.SetTextColour(w.frame_color);
  screen.ClearWindow();
  if (w.frame_color != w.back_color) {
    screen.SetWindow(1, 1, ScreenColumns, ScreenLines);
    screen.GotoXY(r.left, r.top);
    screen.Write(frame::TopLeft);
    for (int column = r.left + 1; column <= r.right - 1; ++column) screen.Write(frame::Horizontal);
    screen.Write(frame::TopRight);
    for (int row = r.top + 1; row <= r.bottom - 1; ++row) {
      screen.GotoXY(r.right, row);
      screen.Write(frame::Vertical);
    }
    screen.GotoXY(r.left, r.bottom);
    screen.Write(frame::BottomLeft);
    for (int column = r.left + 1; column <= r.right - 1; ++column) screen.Write(frame::Horizontal);
    screen.Write(frame::BottomRight);
    for (int row = r.bottom - 1; row >= r.top + 1; --row) {
      screen.GotoXY(r.left, row);
      screen.Write(frame::Vertical);
    }
    screen.SetWindow(r.left, r.top, r.right, r.bottom);
    screen.GotoXY(CenterStart(w.caption[0] + 2, r.left, r.right), 1);
    screen.SetTextColour(15);
    screen.Write(' ');
    screen.Write(w.caption + 1, w.caption[0]);
    screen.Write(' ');
  }
  screen.SetTextColour(w.text_color);
  screen.SetBackgroundColour(w.back_color);
}

void OpenTextWindow(Console& screen, const TextWindow& w) {
  DrawTextWindow(screen, w);
  screen.SetWindow(w.inner.left, w.inner.top, w.inner.right, w.inner.bottom);
  screen.GotoXY(1, 1);
}

void FatalReport::OnFatalError(uint16_t code, const uint8_t* name, RecordNumber n) {
  Platform& platform = *platform_;
  Console& screen = *platform.console;
  Beep(*platform.speaker);
  uint8_t detail[MaxDetailLength + 1];
  detail[0] = static_cast<uint8_t>(std::strlen(DetailText));
  std::memcpy(detail + 1, DetailText, detail[0]);
  const bool logged = WriteErrorLog(platform, code, name, n, detail);
  const char* status = logged ? LoggedText : NotLoggedText;

  TextWindow box;
  DefineTextWindow(screen, box, "Vorla Access Error", CenteredRect(70, 5), 15, 0, 15, true);
  char code_line[MaxDetailLength + 8];
  std::snprintf(code_line, sizeof code_line, "%u%s", static_cast<unsigned>(code), DetailText);
  WriteAt(screen, 2, 2, code_line);
  const int status_length = static_cast<int>(std::strlen(status));
  WriteAt(screen, CenterStart(status_length, 1, box.inner.right - box.inner.left), 4, status);

  ShowScreen(platform);
  platform.keyboard->ReadKey();

  screen.SetWindow(1, 1, ScreenColumns, ScreenLines);
  screen.GotoXY(1, 24);
  screen.LowVideo();
  screen.ClearToEndOfLine();
  ShowScreen(platform);

  // A terminal leaves full-screen mode at the end, taking the box with it;
  // its lines are printed again on the normal screen, with the file, the
  // record and the system's text of the error, which the box leaves out:
  // the cause is seen even when the log could not be written.
  char error[MaxDetailLength + 160];
  DescribeEngineError(code, EngineTransferError(), name, n, error, sizeof error);
  platform.program_end->LeaveNote("Vorla Access Error");
  platform.program_end->LeaveNote(code_line);
  platform.program_end->LeaveNote(status);
  platform.program_end->LeaveNote(std::string("regform: ") + error);
  platform.program_end->Exit(FatalExitCode);
}

}  // namespace regform
