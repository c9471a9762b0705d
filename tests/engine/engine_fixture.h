// Shared fixture for engine tests: a fake platform with a started engine, and
// a way to run code that is expected to end in the engine's fatal report.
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

namespace regform {

// What the fatal report left behind.
struct FatalStop {
  bool stopped = false;  // the program was ended
  int exit_code = -1;
  uint16_t error_code = 0;   // the engine's code at the stop
  bool logged = false;       // VACCESS.ERR exists
  std::string log;           // its bytes
  std::string file;          // the log's "File: " value, "" when the line is absent
  RecordNumber record = -1;  // the log's "Record: " value, -1 when the line is absent
};

class EngineFixture : public ::testing::Test {
 public:
  EngineFixture();

  // Runs body and catches the program's end. Queues the key that the report
  // waits for (a body that does not stop leaves it queued) and removes any
  // earlier VACCESS.ERR first.
  FatalStop RunToFatal(const std::function<void()>& body);

  std::vector<uint8_t>& FileBytes(const std::string& name) { return platform.files.Contents(name); }

  FakePlatform platform;
};

}  // namespace regform
