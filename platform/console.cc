// The console model: a fixed grid of cells written one character at a time,
// kept the way the PC text console keeps it. No allocation anywhere: the form
// writes every character through here.
#include "platform/console.h"

namespace regform {

Console::Console() {
  // Colours and window are set before the clear, so the blanks are light grey on black and the
  // cursor lands at (1, 1).
  Reset();
}

void Console::Reset() {
  text_colour_ = 7;
  back_colour_ = 0;
  window_ = WindowRect{};
  ClearWindow();
}

void Console::ClearWindow() {
  const Cell blank{' ', text_colour_, back_colour_};
  for (int line = window_.top; line <= window_.bottom; ++line) {
    for (int column = window_.left; column <= window_.right; ++column) {
      // Positions count from 1 while cells_ is indexed from 0, hence the minus one on both.
      cells_[line - 1][column - 1] = blank;
    }
  }
  cursor_column_ = window_.left;
  cursor_line_ = window_.top;
}

void Console::ClearToEndOfLine() {
  const Cell blank{' ', text_colour_, back_colour_};
  for (int column = cursor_column_; column <= window_.right; ++column) {
    cells_[cursor_line_ - 1][column - 1] = blank;
  }
}

void Console::SetWindow(int left, int top, int right, int bottom) {
  // A rectangle that fails either test leaves the window and the cursor as they were.
  if (left < 1 || top < 1 || right > ScreenColumns || bottom > ScreenLines) return;
  if (left > right || top > bottom) return;
  window_ = WindowRect{left, top, right, bottom};
  cursor_column_ = left;
  cursor_line_ = top;
}

void Console::SetTextColour(int colour) {
  // Only the low nibble is kept, so 0x1E becomes 14.
  text_colour_ = static_cast<uint8_t>(colour & 0x0F);
}

void Console::SetBackgroundColour(int colour) {
  // Three bits are kept: 9 becomes 1, so the background never has high intensity.
  back_colour_ = static_cast<uint8_t>(colour & 0x07);
}

void Console::LowVideo() {
  // Clearing bit 3 turns yellow 14 into brown 6; colours 0 to 7 are unchanged.
  text_colour_ = static_cast<uint8_t>(text_colour_ & 0x07);
}

void Console::GotoXY(int column, int line) {
  // With the window's left edge at 11, column 5 is screen column 15.
  const int screen_column = window_.left + column - 1;
  const int screen_line = window_.top + line - 1;
  // A position outside the window moves nothing, and the cursor stays where it was.
  if (column < 1 || line < 1 || screen_column > window_.right || screen_line > window_.bottom) {
    return;
  }
  cursor_column_ = screen_column;
  cursor_line_ = screen_line;
}

void Console::ScrollWindowUp() {
  for (int line = window_.top; line < window_.bottom; ++line) {
    for (int column = window_.left; column <= window_.right; ++column) {
      // Each line takes the one below it, top to bottom, so no line is read after it is
      // overwritten.
      cells_[line - 1][column - 1] = cells_[line][column - 1];
    }
  }
  const Cell blank{' ', text_colour_, back_colour_};
  for (int column = window_.left; column <= window_.right; ++column) {
    cells_[window_.bottom - 1][column - 1] = blank;
  }
}

// One line down in the same column, scrolling the window at its bottom.
void Console::NewLine() {
  if (cursor_line_ < window_.bottom) {
    ++cursor_line_;
  } else {
    ScrollWindowUp();
  }
}

void Console::Write(uint8_t ch) {
  switch (ch) {
    case BellCode:
      RingBell();
      return;
    case BackCode:
      // Backspace only moves the cursor; the cell keeps its character.
      if (cursor_column_ > window_.left) --cursor_column_;
      return;
    case LineFeedCode:
      NewLine();
      return;
    case ReturnCode:
      cursor_column_ = window_.left;
      return;
    default:
      break;
  }
  // Every other code, including 0 and the glyph codes, is stored with the current attribute.
  cells_[cursor_line_ - 1][cursor_column_ - 1] = Cell{ch, text_colour_, back_colour_};
  if (cursor_column_ < window_.right) {
    ++cursor_column_;
  } else {
    // Past the right edge the cursor wraps to the next line's start, which scrolls at the bottom.
    cursor_column_ = window_.left;
    NewLine();
  }
}

void Console::Write(const uint8_t* text, size_t length) {
  for (size_t i = 0; i < length; ++i) Write(text[i]);
}

void Console::Write(const char* text) {
  for (; *text != '\0'; ++text) Write(static_cast<uint8_t>(*text));
}

}  // namespace regform
