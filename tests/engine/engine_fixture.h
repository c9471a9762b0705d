// Shared fixture for engine tests: a started engine on the fake platform's
// files and heap, and a way to run code that is expected to end in the
// engine's fatal error.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/record_file.h"
#include "engine/short_string.h"
#include "platform/testing/fake_platform.h"
#include "tests/support/recording_fatal_error.h"

namespace regform {

// What the engine handed its fatal-error handler.
struct FatalStop {
  bool stopped = false;      // the handler was called
  uint16_t error_code = 0;   // the engine's code at the stop
  int transfer_error = 0;    // the system's error kept with a short transfer
  std::string file;          // the name passed
  RecordNumber record = -1;  // the slot passed; -1 when there was no stop
};

class EngineFixture : public ::testing::Test {
 public:
  EngineFixture();

  // Starts a fresh engine on the fixture's files and heap.
  void Start() { StartEngine(platform.files, platform.heap, fatal_error); }

  // Runs body and catches the engine's fatal error.
  FatalStop RunToFatal(const std::function<void()>& body);

  std::vector<uint8_t>& FileBytes(const std::string& name) { return platform.files.Contents(name); }

  FakePlatform platform;
  RecordingFatalError fatal_error;
};

}  // namespace regform
