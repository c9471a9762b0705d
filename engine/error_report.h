// The engine's fatal error report: a beep, the log file VACCESS.ERR, a framed
// box on the console, a key wait, and the program's end with exit code 0.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"

namespace regform {

// Never returns. name is length-prefixed (at most 66 characters are used).
[[noreturn]] void ReportEngineError(const uint8_t* name, RecordNumber n);

// Internal steps, exposed for tests.
bool WriteErrorLog(const uint8_t* name, RecordNumber n, const uint8_t* detail);
void Beep();
int CenterStart(int width, int low, int high);

struct ScreenRect {
  uint8_t left = 0, top = 0, right = 0, bottom = 0;
};
ScreenRect CenteredRect(int width, int height);

struct TextWindow {
  ScreenRect outer;
  ScreenRect inner;
  uint8_t text_color = 0;
  uint8_t back_color = 0;
  uint8_t frame_color = 0;
  uint8_t caption[256] = {};  // length-prefixed
};
void DefineTextWindow(TextWindow& w, const char* title, ScreenRect rect, int text, int back,
                      int frame, bool draw_now);
void DrawTextWindow(const TextWindow& w);
void OpenTextWindow(const TextWindow& w);

}  // namespace regform
