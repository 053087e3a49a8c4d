#pragma once
// The local time of day, as the clock on the wall shows it.

namespace vexdrift::platform {

struct TimeOfDay {
  int hour;        // 0-23
  int minute;      // 0-59
  int second;      // 0-59
  int hundredth;   // 0-99, the sub-second part truncated to hundredths
};

// Reads the local time of day from the real clock.
TimeOfDay localTimeOfDay();

}  // namespace vexdrift::platform
