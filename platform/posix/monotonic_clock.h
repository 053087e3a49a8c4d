#pragma once
// Time-outs of the platform's own waits, on the monotonic clock: it runs
// on whatever the time of day says, and a clock set back or frozen for the
// time of day (the seed's) leaves it alone.
#include <time.h>

namespace vexdrift::platform {

inline timespec monotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

inline long millisecondsSince(const timespec& start) {
  const timespec now = monotonicNow();
  return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1'000'000;
}

}  // namespace vexdrift::platform
