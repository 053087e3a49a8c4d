#pragma once
// The program's only source of chance: a 24-bit linear congruential
// generator, seeded from the time of day.
#include <cstdint>

#include "platform/clock.h"
#include "services/run_values.h"
#include "services/working_values.h"

namespace vexdrift {

// The generator's state is runValues.randomState.

// Replaces bits 8-23 of the state with W = (bits 32-47) XOR (bits 48-63) of
// the binary64 encoding of `seed`; bits 0-7 carry over.
void reseed(double seed);

// Advances the state (x 0xFD43FD + 0xC39EC3, mod 2^24) and returns
// newState / 2^24, exact in binary32: 0 <= draw < 1.
Single nextUniform();
// The same step, returning the new state itself: the draw is state / 2^24.
std::uint32_t nextState();

// Rounds toward minus infinity; a zero keeps its sign.
double floorToWhole(double value);

// Seconds since local midnight by `clock`: N / 100 for N = hundredths of
// the day, rounded once to the nearest binary32 value.
Single timeOfDaySeconds(platform::Clock& clock);

// The same rounding for a given reading.
Single timeValue(const platform::TimeOfDay& time);

}  // namespace vexdrift
