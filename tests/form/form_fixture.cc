/*
 * Builds the test fixtures: FormFixture owns a fresh FormApp pointed at its fake platform, while
 * RunningForm takes its fake and app from FormDriver.
 */
#include "tests/form/form_fixture.h"

namespace regform {

// app_storage_ is declared before app, so it already holds the FormApp when app is bound to it.
FormFixture::FormFixture() : app_storage_(std::make_unique<FormApp>()), app(*app_storage_) {
  app.platform = &fake.Get();
}

RunningForm::RunningForm(bool start_now) : fake(FormDriver::fake()), app(FormDriver::app()) {
  if (start_now) Start();
}

void RunningForm::TearDown() {
  EXPECT_EQ(fake.keyboard.underruns, 0) << "a test ran out of keys";
}

}  // namespace regform
