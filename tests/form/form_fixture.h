// Test fixtures for the form application:
// - FormFixture: a fake platform and a fresh FormApp on it. It draws nothing
//   and starts no engine: a test calls what it needs (BuildForm,
//   StartFormEngine, the database, ...).
// - RunningForm: the form started on the fake platform as the program starts
//   it and driven one edit cycle at a time (tests/support/form_driver.h).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "form/form_app.h"
#include "platform/testing/fake_platform.h"
#include "tests/support/form_driver.h"
#include "tests/support/form_text.h"

namespace regform {

class FormFixture : public ::testing::Test {
 protected:
  FormFixture();

  // Queue keys: text as ordinary codes, extended keys as 0 + scan code.
  void Type(const std::string& text) { fake.keyboard.PushText(text); }
  void Press(uint8_t code) { fake.keyboard.Push(code); }
  void PressExtended(uint8_t scan_code) { fake.keyboard.PushExtended(scan_code); }

  FakePlatform fake;

 private:
  std::unique_ptr<FormApp> app_storage_;

 protected:
  FormApp& app;  // fresh, value-initialised, platform set to the fake
};

class RunningForm : public ::testing::Test, public FormDriver {
 protected:
  // Starts the program at once unless start_now is false (the test then
  // prepares the platform and calls Start).
  explicit RunningForm(bool start_now = true);
  // Every key the test queued was read, and no more.
  void TearDown() override;
  using FormDriver::Run;  // not the test's own Run

  FakePlatform& fake;
  FormApp& app;
};

}  // namespace regform
