/*
 * Reads the local time of day, cut to hundredths of a second, for one clock object that every
 * caller shares.
 */
#include <windows.h>

#include "platform/clock.h"

namespace vexdrift::platform {

namespace {

class SystemClock : public Clock {
 public:
  TimeOfDay timeOfDay() override;
};

TimeOfDay SystemClock::timeOfDay() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  // Division drops the last digit: 999 milliseconds give 99, never 100.
  return TimeOfDay{now.wHour, now.wMinute, now.wSecond, now.wMilliseconds / 10};
}

}  // namespace

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace vexdrift::platform
