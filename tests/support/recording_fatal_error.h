// The engine's fatal-error handler for tests: it keeps what the engine
// reported and unwinds to the test by throwing EngineStopped, at the point
// where the program would have ended.
#pragma once

#include <cstdint>
#include <string>

#include "engine/engine_state.h"

namespace regform {

struct EngineStopped {
  uint16_t code;
};

class RecordingFatalError : public FatalErrorHandler {
 public:
  void OnFatalError(uint16_t error_code, const uint8_t* name, RecordNumber n) override {
    ++reports;
    code = error_code;
    file.assign(reinterpret_cast<const char*>(name + 1), name[0]);
    record = n;
    throw EngineStopped{error_code};
  }

  int reports = 0;
  uint16_t code = 0;
  std::string file;
  RecordNumber record = -1;
};

}  // namespace regform
