// The clock on Linux: local time of day with hundredths, and today's date.
#pragma once

#include "platform/clock.h"

namespace regform {

class LinuxClock : public Clock {
 public:
  TimeOfDay Now() override;
  CalendarDate Today() override;
};

}  // namespace regform
