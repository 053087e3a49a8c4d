/*
 * Reads the local wall clock, cutting milliseconds down to hundredths: 987 gives 98.
 */
#include <windows.h>

#include "platform/clock.h"

namespace vexdrift::platform {

TimeOfDay localTimeOfDay() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return TimeOfDay{now.wHour, now.wMinute, now.wSecond, now.wMilliseconds / 10};
}

}  // namespace vexdrift::platform
