// The console model: cursor movement, wrapping and scrolling inside the
// active window, the four control codes, clearing, and colours.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/fake_platform.h"

namespace regform {
namespace {

// The characters of screen line `line` from `column`, `length` long.
std::string Text(const Console& console, int column, int line, int length) {
  return ScreenLine(console, line).substr(column - 1, length);
}

struct CursorCase {
  const char* name;
  // Absolute screen coordinates, inclusive on all four sides.
  WindowRect window;
  int start_x, start_y;  // window-relative
  std::string text;
  int want_x, want_y;  // window-relative after writing
};

class CursorAfterWriting : public testing::TestWithParam<CursorCase> {};

// The window is set before GotoXY because GotoXY counts from the window in force at the time of
// the call.
TEST_P(CursorAfterWriting, EndsWhereThePcConsoleWould) {
  const CursorCase& c = GetParam();
  Console console;
  console.SetWindow(c.window.left, c.window.top, c.window.right, c.window.bottom);
  console.GotoXY(c.start_x, c.start_y);
  console.Write(c.text.c_str());
  EXPECT_EQ(console.WhereX(), c.want_x);
  EXPECT_EQ(console.WhereY(), c.want_y);
}

INSTANTIATE_TEST_SUITE_P(
    Console, CursorAfterWriting,
    testing::Values(CursorCase{"PlainText", {1, 1, 80, 25}, 1, 1, "abc", 4, 1},
                    CursorCase{"LastColumnWrapsToNextLine", {1, 1, 80, 25}, 80, 3, "x", 1, 4},
                    CursorCase{"WrapInsideWindow", {11, 6, 20, 10}, 9, 2, "abc", 2, 3},
                    CursorCase{
                        "BottomRightScrollsAndStaysOnLastLine", {11, 6, 20, 10}, 10, 5, "x", 1, 5},
                    CursorCase{"BackspaceMovesBack", {1, 1, 80, 25}, 5, 2, "\b", 4, 2},
                    CursorCase{"BackspaceStopsAtWindowStart", {11, 6, 20, 10}, 1, 2, "\b\b", 1, 2},
                    CursorCase{"LineFeedKeepsColumn", {1, 1, 80, 25}, 7, 2, "\n", 7, 3},
                    CursorCase{"LineFeedAtBottomScrolls", {11, 6, 20, 10}, 4, 5, "\n", 4, 5},
                    CursorCase{"CarriageReturnToWindowStart", {11, 6, 20, 10}, 6, 3, "\r", 1, 3},
                    CursorCase{"CrLfStartsNextLine", {1, 1, 80, 25}, 9, 1, "ab\r\n", 1, 2},
                    CursorCase{"BellDoesNotMove", {1, 1, 80, 25}, 3, 3, "\a", 3, 3}),
    [](const testing::TestParamInfo<CursorCase>& info) { return info.param.name; });

TEST(Console, ControlCodesAreNotShown) {
  Console console;
  console.GotoXY(5, 2);
  // Nothing is drawn for these four codes, and the bell is counted instead.
  console.Write("\a\b\n\r");
  for (int line = 1; line <= ScreenLines; ++line) {
    EXPECT_EQ(ScreenLine(console, line), std::string(ScreenColumns, ' ')) << "line " << line;
  }
  EXPECT_EQ(console.BellCount(), 1u);
}

TEST(Console, WritingWrapsAtTheWindowEdgeOnly) {
  Console console;
  console.SetWindow(11, 6, 15, 8);
  console.Write("abcdefg");
  EXPECT_EQ(Text(console, 10, 6, 7), " abcde ");
  EXPECT_EQ(Text(console, 10, 7, 7), " fg    ");
}

TEST(Console, ScrollingMovesOnlyTheWindow) {
  Console console;
  for (int line = 1; line <= ScreenLines; ++line) {
    console.GotoXY(1, line);
    console.Write(std::string(ScreenColumns - 1, char('A' + line - 1)).c_str());
  }
  // The colours are set before the scroll, so the blank line it opens takes them.
  console.SetTextColour(14);
  console.SetBackgroundColour(1);
  console.SetWindow(3, 2, 6, 4);
  console.GotoXY(1, 3);
  console.Write("wxyz");  // fills the bottom line and scrolls

  EXPECT_EQ(Text(console, 1, 1, 8), "AAAAAAAA");
  EXPECT_EQ(Text(console, 1, 2, 8), "BBCCCCBB");  // window line 1 now holds line 2's text
  EXPECT_EQ(Text(console, 1, 3, 8), "CCwxyzCC");
  EXPECT_EQ(Text(console, 1, 4, 8), "DD    DD");  // the new line, blank
  EXPECT_EQ(Text(console, 1, 5, 8), "EEEEEEEE");
  // Inside the window the new cell has the colours set above, 14 on 1. Outside the window, cell
  // (2,4) keeps the default text colour 7.
  EXPECT_EQ(console.At(4, 4), (Cell{' ', 14, 1}));
  EXPECT_EQ(console.At(2, 4).text_colour, 7);
}

TEST(Console, ClearWindowFillsOnlyTheWindowAndHomesTheCursor) {
  Console console;
  // One cell fewer than the whole screen is written, so the bottom-right cell is never reached and
  // the screen does not scroll.
  for (int i = 0; i < ScreenColumns * ScreenLines - 1; ++i) console.Write('x');
  console.SetWindow(5, 5, 10, 7);
  console.SetTextColour(2);
  console.SetBackgroundColour(3);
  console.GotoXY(3, 3);
  console.ClearWindow();
  EXPECT_EQ(Text(console, 4, 5, 8), "x      x");
  EXPECT_EQ(Text(console, 4, 7, 8), "x      x");
  EXPECT_EQ(Text(console, 4, 8, 8), "xxxxxxxx");
  EXPECT_EQ(console.At(5, 5), (Cell{' ', 2, 3}));
  // WhereX and WhereY are window-relative (1,1), while CursorColumn and CursorLine are absolute
  // (5,5).
  EXPECT_EQ(console.WhereX(), 1);
  EXPECT_EQ(console.WhereY(), 1);
  EXPECT_EQ(console.CursorColumn(), 5);
  EXPECT_EQ(console.CursorLine(), 5);
}

TEST(Console, ClearToEndOfLineStopsAtTheWindowEdgeAndKeepsTheCursor) {
  Console console;
  for (int i = 0; i < ScreenColumns * 3; ++i) console.Write('x');
  console.SetWindow(1, 1, 20, 25);
  console.SetBackgroundColour(4);
  console.GotoXY(15, 2);
  console.ClearToEndOfLine();
  // The window ends at column 20, so only columns 15..20 are cleared and columns 21 onward keep
  // their 'x'.
  EXPECT_EQ(Text(console, 13, 2, 10), "xx      xx");
  EXPECT_EQ(console.At(15, 2).back_colour, 4);
  EXPECT_EQ(console.WhereX(), 15);
  EXPECT_EQ(console.WhereY(), 2);
}

TEST(Console, GotoXYIsWindowRelativeAndIgnoredOutside) {
  Console console;
  console.SetWindow(21, 11, 40, 15);
  // The window is 20 by 5 and starts at (21,11), so window (2,3) is screen (22,13).
  console.GotoXY(2, 3);
  EXPECT_EQ(console.CursorColumn(), 22);
  EXPECT_EQ(console.CursorLine(), 13);
  // Each pair is zero, negative or beyond the 20 by 5 window, so each call leaves the cursor at
  // (2,3).
  for (auto [x, y] : {std::pair{0, 1}, {1, 0}, {21, 1}, {1, 6}, {-3, 2}}) {
    console.GotoXY(x, y);
    EXPECT_EQ(console.WhereX(), 2) << x << "," << y;
    EXPECT_EQ(console.WhereY(), 3) << x << "," << y;
  }
  // The written 'Q' shows that the cursor really stayed at screen (22,13).
  console.Write('Q');
  EXPECT_EQ(console.At(22, 13).ch, 'Q');
}

TEST(Console, WindowThatDoesNotFitIsIgnored) {
  Console console;
  console.SetWindow(5, 5, 10, 10);
  for (WindowRect bad :
       {WindowRect{0, 1, 10, 10}, WindowRect{1, 1, 81, 10}, WindowRect{1, 1, 10, 26},
        WindowRect{10, 1, 9, 10}, WindowRect{1, 10, 10, 9}}) {
    console.SetWindow(bad.left, bad.top, bad.right, bad.bottom);
    EXPECT_EQ(console.Window().left, 5);
    EXPECT_EQ(console.Window().bottom, 10);
  }
  console.SetWindow(1, 25, 80, 25);  // one line is a window too
  EXPECT_EQ(console.Window().top, 25);
  // A window that is accepted also moves the cursor to its first line.
  EXPECT_EQ(console.CursorLine(), 25);
}

TEST(Console, ColoursAndLowVideo) {
  struct {
    int set, want_text;
    bool low_video;
    int want_after_low;
  } cases[] = {{14, 14, true, 6}, {15, 15, true, 7},   {4, 4, true, 4},
               {7, 7, false, 7},  {0x8C, 12, true, 4}, {31, 15, false, 15}};
  for (const auto& c : cases) {
    Console console;
    console.SetTextColour(c.set);
    EXPECT_EQ(console.TextColour(), c.want_text) << c.set;
    if (c.low_video) console.LowVideo();
    EXPECT_EQ(console.TextColour(), c.want_after_low) << c.set;
    console.Write('a');
    // A character written after LowVideo carries the lowered colour.
    EXPECT_EQ(console.At(1, 1).text_colour, c.want_after_low) << c.set;
  }
  Console console;
  console.SetBackgroundColour(9);
  // Background 9 reads back as 1.
  EXPECT_EQ(console.BackgroundColour(), 1);
}

TEST(Console, ResetGivesABlankGreyScreen) {
  Console console;
  console.SetTextColour(14);
  console.SetBackgroundColour(1);
  console.SetWindow(10, 10, 20, 20);
  console.Write("hello");
  console.Reset();
  // The cell where "hello" was written at the window's start is blank again, in grey 7 on 0.
  EXPECT_EQ(console.At(10, 10), (Cell{' ', 7, 0}));
  EXPECT_EQ(console.Window().left, 1);
  EXPECT_EQ(console.Window().bottom, 25);
  EXPECT_EQ(console.CursorColumn(), 1);
  EXPECT_EQ(console.CursorLine(), 1);
  EXPECT_EQ(console.TextColour(), 7);
}

TEST(Console, WholeScreenBottomRightScrollsTheScreen) {
  Console console;
  console.Write("top");
  console.GotoXY(80, 25);
  console.Write('z');
  EXPECT_EQ(Text(console, 1, 1, 3), "   ");
  EXPECT_EQ(console.At(80, 24).ch, 'z');
  EXPECT_EQ(console.WhereY(), 25);
}

}  // namespace
}  // namespace regform
