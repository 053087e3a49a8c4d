#include "services/random_source.h"

#include <bit>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace vexdrift {

namespace {
constexpr std::uint32_t kMultiplier = 0xFD43FD;
constexpr std::uint32_t kIncrement = 0xC39EC3;
constexpr std::uint32_t kStateMask = 0xFFFFFF;
}  // namespace

void reseed(double seed) {
  const auto bits = std::bit_cast<std::uint64_t>(seed);
  const auto word = static_cast<std::uint32_t>(((bits >> 32) ^ (bits >> 48)) & 0xFFFF);
  runValues.randomState = (word << 8) | (runValues.randomState & 0xFF);
}

std::uint32_t nextState() {
  runValues.randomState = (runValues.randomState * kMultiplier + kIncrement) & kStateMask;
  return runValues.randomState;
}

Single nextUniform() { return static_cast<Single>(nextState()) / 16777216.0f; }

double floorToWhole(double value) { return std::floor(value); }

namespace {
// The binary32 value next to `x` (x >= 0) downwards or upwards: for values
// of one sign, neighbouring encodings are neighbouring values.
Single neighbour(Single x, int direction) {
  if (x == 0.0f)
    return direction < 0 ? -std::numeric_limits<Single>::denorm_min()
                         : std::numeric_limits<Single>::denorm_min();
  return std::bit_cast<Single>(std::bit_cast<std::uint32_t>(x) +
                               static_cast<std::uint32_t>(direction));
}
}  // namespace

Single timeValue(const platform::TimeOfDay& time) {
  const long hundredths =
      ((time.hour * 60L + time.minute) * 60L + time.second) * 100L + time.hundredth;
  // N / 100 in binary64 is within half an ulp of the exact quotient, but a
  // second rounding to binary32 could still go the wrong way. Pick among the
  // binary32 neighbours the one nearest the exact quotient: f x 100 - N is
  // exact in binary64 (31 significant bits at most).
  const Single guess = static_cast<Single>(static_cast<double>(hundredths) / 100.0);
  Single best = guess;
  double bestError = std::fabs(static_cast<double>(guess) * 100.0 - hundredths);
  for (Single candidate : {neighbour(guess, -1), neighbour(guess, +1)}) {
    const double error = std::fabs(static_cast<double>(candidate) * 100.0 - hundredths);
    if (error < bestError) {
      best = candidate;
      bestError = error;
    }
  }
  return best;
}

Single timeOfDaySeconds(platform::Clock& clock) { return timeValue(clock.timeOfDay()); }

}  // namespace vexdrift
