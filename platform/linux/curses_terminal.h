// The terminal front end on ncursesw: shows the console model on the real
// terminal (Display) and reads the keyboard (Keyboard). One object for both,
// since the key wait is where the screen is brought up to date, where a
// resize is noticed and where a hang-up or termination is acted on.
//
// Promises:
// - Show draws only the cells that changed since the last Show; after a
//   resize the screen is drawn whole. It writes only what the locale's
//   charset allows (terminal_glyphs.h), and no colours when NO_COLOR is set
//   and not empty. In a terminal smaller than 80 x 25 a
//   short note asks for a larger window instead; keys typed meanwhile are
//   kept and delivered once the form is visible again.
// - ReadKey shows the model, then waits for a key and returns PC codes
//   (key_mapping.h). The terminal is asked for bracketed paste; pasted text
//   gives its printable characters only, never a command key.
// - KeyWaiting shows the model and takes what input has arrived, without
//   waiting for more; true when ReadKey has a code to return at once.
// - SIGHUP, SIGTERM and SIGINT only set a flag; the key wait notices it,
//   runs the termination callback, restores the terminal and exits with 0.
// - Restore leaves full-screen mode; it is safe to call more than once. A
//   crash signal restores the terminal too, then takes its normal course.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/key_mapping.h"
#include "platform/keyboard.h"
#include "platform/terminal_glyphs.h"

namespace regform {

// True when both standard input and standard output are terminals.
bool HaveTerminal();
// Ends the program with a message on standard error (exit code 1) when the
// terminal cannot show the form: one curses does not know, or one that
// cannot place the cursor (a dumb or hard-copy terminal). Nothing is
// written to the terminal first; the program calls it before it touches
// any file, and Start calls it again.
void RefuseUnusableTerminal();

class CursesTerminal : public Display, public Keyboard {
 public:
  explicit CursesTerminal(Console& console) : console_(console) {}
  ~CursesTerminal() override;

  // Enters full-screen mode and installs the signal handlers. On a terminal
  // curses cannot drive, or one that cannot place the cursor, says so on
  // stderr and exits with 1 before anything is written to the terminal.
  void Start();
  void Restore();
  void SetTerminationCallback(std::function<void()> callback) {
    on_termination_ = std::move(callback);
  }

  void Show(const Console& console) override;
  uint8_t ReadKey() override;
  bool KeyWaiting() override;

 private:
  bool CodeReady() const;
  bool TooSmall() const;
  void ShowSizeNote();
  void SetUpColours();
  short ColourPair(int text_colour, int back_colour, bool* bold) const;
  void DrawCell(int column, int line, const Cell& cell);
  void CheckTermination();
  bool SwallowUnknownSequence();
  bool ReadInput();                 // reads one input and queues its codes; false when nothing came
  bool QueueKey(const PcKey& key);  // false when there was nothing to queue, or no room
  void Queue(uint8_t code);

  Console& console_;
  std::function<void()> on_termination_;
  bool started_ = false;
  bool shown_valid_ = false;  // shown_ matches the terminal
  Cell shown_[ScreenLines][ScreenColumns];
  uint64_t bells_rung_ = 0;
  Glyph glyphs_[256];  // how each code is drawn, chosen for the locale at Start
  bool sixteen_colours_ = false;
  bool colours_ = false;

  // Codes read but not yet returned, oldest first.
  static constexpr int QueueCapacity = 512;
  uint8_t queue_[QueueCapacity];
  int queue_head_ = 0, queue_size_ = 0;
  int input_wait_ = 0;            // milliseconds a read waits for input (set in Start)
  bool second_code_due_ = false;  // the scan code of an extended key is next
  bool pasting_ = false;          // between the markers of bracketed paste
  int quiet_waits_ = 0;           // key waits that timed out in a row while pasting
};

}  // namespace regform
