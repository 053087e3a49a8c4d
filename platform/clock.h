#pragma once
// The local time of day, as the clock on the wall shows it.

namespace vexdrift::platform {

struct TimeOfDay {
  int hour;       // 0-23
  int minute;     // 0-59
  int second;     // 0-59
  int hundredth;  // 0-99, the sub-second part truncated to hundredths
};

class Clock {
 public:
  virtual ~Clock() = default;
  // The time of day now.
  virtual TimeOfDay timeOfDay() = 0;
};

// The operating system's clock, in local time.
Clock& systemClock();

}  // namespace vexdrift::platform
