#include <time.h>

#include "platform/clock.h"

namespace vexdrift::platform {

namespace {

class SystemClock : public Clock {
 public:
  TimeOfDay timeOfDay() override;
};

TimeOfDay SystemClock::timeOfDay() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // A leap second (tm_sec 60) is shown as the last second of its minute.
  int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  return TimeOfDay{local.tm_hour, local.tm_min, second, static_cast<int>(now.tv_nsec / 10'000'000)};
}

}  // namespace

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace vexdrift::platform
