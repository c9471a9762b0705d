/*
 * Builds each test on a started engine, and runs bodies expected to end in its fatal error.
 */
#include "tests/engine/engine_fixture.h"

namespace regform {

EngineFixture::EngineFixture() {
  Start();
}

FatalStop EngineFixture::RunToFatal(const std::function<void()>& body) {
  // Cleared first so that an earlier stop's report is not read back.
  fatal_error = RecordingFatalError{};
  FatalStop stop;
  try {
    body();
  } catch (const EngineStopped&) {
    stop.stopped = true;
    stop.file = fatal_error.file;
    stop.record = fatal_error.record;
  }
  // Without a stop, the engine's current code is reported instead.
  stop.error_code = stop.stopped ? fatal_error.code : Engine().error_code;
  stop.transfer_error = EngineTransferError();
  return stop;
}

}  // namespace regform
