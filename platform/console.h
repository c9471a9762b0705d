// The text console: an 80 x 25 grid of cells that follows the rules of the
// PC text console, with a cursor, an active window and a current attribute.
//
// Everything the program draws goes into this model; a terminal front end
// (terminal.h) only shows it, and tests assert on it directly.
//
// Rules kept by the model:
// - Positions are (column, line), both from 1. GotoXY, WhereX and WhereY are
//   relative to the active window; At() takes screen positions.
// - Writing a character stores it with the current attribute and moves the
//   cursor on; past the window's right edge the cursor goes to the start of
//   the next line, and below the window's bottom line the window scrolls up
//   one line (the new line blank in the current background).
// - The codes 7, 8, 10 and 13 are not shown: 7 rings the bell, 8 moves one
//   column back (not beyond the window's first column), 10 moves one line down
//   (scrolling at the bottom), 13 moves back to the window's first column.
// - ClearWindow fills the active window with blanks in the current attribute
//   and puts the cursor at its top left; ClearToEndOfLine blanks from the
//   cursor to the window's right edge without moving the cursor.
// - The attribute is a text colour (0..15) and a background colour (0..7);
//   LowVideo clears the high-intensity bit of the text colour.
#pragma once

#include <cstddef>
#include <cstdint>

namespace regform {

constexpr int ScreenColumns = 80;
constexpr int ScreenLines = 25;

// The codes Write acts on instead of showing them.
constexpr uint8_t BellCode = 7, BackCode = 8, LineFeedCode = 10, ReturnCode = 13;

struct Cell {
  uint8_t ch = ' ';         // code page 437 byte
  uint8_t text_colour = 7;  // 0..15
  uint8_t back_colour = 0;  // 0..7
  bool operator==(const Cell&) const = default;
};

struct WindowRect {
  int left = 1, top = 1, right = ScreenColumns, bottom = ScreenLines;  // screen positions
};

class Console {
 public:
  Console();

  // Back to the state of a console just set up: blank screen in light grey
  // on black, whole-screen window, cursor at (1, 1).
  void Reset();

  void ClearWindow();
  void ClearToEndOfLine();
  // Screen rectangle; ignored when it does not fit the screen. The cursor
  // goes to the window's top left.
  void SetWindow(int left, int top, int right, int bottom);
  const WindowRect& Window() const { return window_; }

  void SetTextColour(int colour);        // 0..15 (higher values keep the low nibble)
  void SetBackgroundColour(int colour);  // 0..7
  void LowVideo();                       // clear the high-intensity bit
  int TextColour() const { return text_colour_; }
  int BackgroundColour() const { return back_colour_; }

  // Window-relative cursor position; GotoXY outside the window is ignored.
  void GotoXY(int column, int line);
  int WhereX() const { return cursor_column_ - window_.left + 1; }
  int WhereY() const { return cursor_line_ - window_.top + 1; }
  // Screen position of the cursor.
  int CursorColumn() const { return cursor_column_; }
  int CursorLine() const { return cursor_line_; }

  void Write(uint8_t ch);
  void Write(const uint8_t* text, size_t length);
  void Write(const char* text);  // NUL-terminated

  const Cell& At(int column, int line) const { return cells_[line - 1][column - 1]; }

  // True when Write shows the code as a character; false for the four codes
  // it acts on instead.
  static bool Shows(uint8_t ch) {
    return ch != BellCode && ch != BackCode && ch != LineFeedCode && ch != ReturnCode;
  }

  // Bells rung so far by code 7; a front end sounds each new one.
  uint64_t BellCount() const { return bell_count_; }
  void RingBell() { ++bell_count_; }

 private:
  void NewLine();
  void ScrollWindowUp();

  Cell cells_[ScreenLines][ScreenColumns];
  WindowRect window_;
  int cursor_column_ = 1, cursor_line_ = 1;
  uint8_t text_colour_ = 7, back_colour_ = 0;
  uint64_t bell_count_ = 0;
};

}  // namespace regform
