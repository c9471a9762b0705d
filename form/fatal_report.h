// The program's fatal error report, the engine's fatal-error handler in
// regform: a beep, the log file VACCESS.ERR, a framed box on the console, a
// key wait, and the program's end with exit code 1 (FatalExitCode), the
// box's message printed again on standard error.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"
#include "platform/platform.h"

namespace regform {

constexpr int FatalExitCode = 1;

class FatalReport : public FatalErrorHandler {
 public:
  FatalReport() = default;
  explicit FatalReport(Platform& platform) : platform_(&platform) {}
  // Never returns: ends the program through the platform's ProgramEnd.
  void OnFatalError(uint16_t code, const uint8_t* name, RecordNumber n) override;

 private:
  Platform* platform_ = nullptr;
};

// The steps of the report, exposed for tests. name and detail are
// length-prefixed; at most 66 characters of name and 80 of detail are used.
bool WriteErrorLog(Platform& platform, uint16_t code, const uint8_t* name, RecordNumber n,
                   const uint8_t* detail);
void Beep(Speaker& speaker);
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
void DefineTextWindow(Console& screen, TextWindow& w, const char* title, ScreenRect rect, int text,
                      int back, int frame, bool draw_now);
void DrawTextWindow(Console& screen, const TextWindow& w);
void OpenTextWindow(Console& screen, const TextWindow& w);

}  // namespace regform
