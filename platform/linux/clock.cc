/*
 * Reads the real-time clock once per call and converts it with localtime_r into either local time
 * of day or today's date.
 */
#include "platform/linux/clock.h"

#include <ctime>

namespace regform {
namespace {

struct tm LocalNow(long* nanoseconds) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local {};
  localtime_r(&now.tv_sec, &local);
  if (nanoseconds != nullptr) *nanoseconds = now.tv_nsec;
  return local;
}

}  // namespace

TimeOfDay LinuxClock::Now() {
  long nanoseconds = 0;
  const struct tm local = LocalNow(&nanoseconds);
  // Nanoseconds divided by 10,000,000 give hundredths: 999,999,999 becomes 99.
  return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec, int(nanoseconds / 10'000'000)};
}

// This reads the clock separately from Now, so the two can disagree across midnight.
CalendarDate LinuxClock::Today() {
  const struct tm local = LocalNow(nullptr);
  // tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
  return CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace regform
