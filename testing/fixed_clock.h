#pragma once
// A clock that shows whatever time the test sets.
#include "platform/clock.h"

namespace vexdrift::testing {

class FixedClock : public platform::Clock {
 public:
  explicit FixedClock(platform::TimeOfDay time = {12, 34, 56, 78}) : time(time) {}
  platform::TimeOfDay timeOfDay() override { return time; }
  platform::TimeOfDay time;
};

}  // namespace vexdrift::testing
