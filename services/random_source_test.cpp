/*
 * Checks the path from a clock reading to a scaled draw: the time is rounded to binary32, folded
 * into the state by reseed, and the advanced state is divided by 2^24. These steps share
 * runValues.randomState, which the tests set before a call and read back after it. Some tests walk
 * the whole input space: the 2^24 states or the 8,640,000 times of day.
 */
#include "services/random_source.h"
#include "services/run_values.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "testing/fixed_clock.h"

namespace vexdrift {
namespace {

constexpr std::uint32_t kStates = 1u << 24;

Single drawOf(std::uint32_t state) { return static_cast<Single>(state) / 16777216.0f; }

// The word reseed puts into bits 8-23, computed apart from the state. Widening to binary64 is
// exact.
std::uint32_t wordOf(Single timeValue) {
  const auto bits = std::bit_cast<std::uint64_t>(static_cast<double>(timeValue));
  return static_cast<std::uint32_t>(((bits >> 32) ^ (bits >> 48)) & 0xFFFF);
}

class RandomSourceTest : public ::testing::Test {
 protected:
  // The state outlives a test, so each one starts from the same value whatever ran before.
  void SetUp() override { runValues.randomState = kInitialRandomState; }
};

TEST_F(RandomSourceTest, FromTheClockToTheFirstSector) {
  // The worked example, and midnight, whose seed word is 0.
  struct Case {
    platform::TimeOfDay time;
    Single seconds;
    std::uint32_t seeded, drawn;
    Single draw;
    double sector;
  };
  for (const Case& c :
       {Case{{12, 34, 56, 78}, 45296.78125f, 0x5EFF00, 0x62A1C3, 0.3852807879447937f, 385},
        Case{{0, 0, 0, 0}, 0.0f, 0x000000, 0xC39EC3, 0.7641412615776062f, 764}}) {
    SCOPED_TRACE(c.sector);
    testing::FixedClock clock(c.time);
    const Single seconds = timeOfDaySeconds(clock);
    EXPECT_EQ(seconds, c.seconds);
    // Clears the low byte, which reseed would carry over; the seeded state is then the word
    // shifted by 8, 0x5EFF00 for 12:34:56.78.
    runValues.randomState = 0;
    reseed(seconds);
    EXPECT_EQ(runValues.randomState, c.seeded);
    const Single draw = nextUniform();
    EXPECT_EQ(runValues.randomState, c.drawn);
    EXPECT_EQ(draw, c.draw);
    EXPECT_EQ(floorToWhole(static_cast<double>(draw) * 1001), c.sector);
  }
}

TEST_F(RandomSourceTest, FiveStatesFromTheStartState) {
  const std::uint32_t states[] = {0xB49EC3, 0x888E7A, 0x945B55, 0x4A20C4, 0x4D4C77};
  const float draws[] = {0.7055475115776062f, 0.5334240198135376f, 0.5795186161994934f,
                         0.289562463760376f, 0.30194801092147827f};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(nextUniform(), draws[i]) << i;
    EXPECT_EQ(runValues.randomState, states[i]) << i;
  }
}

TEST_F(RandomSourceTest, ReseedKeepsTheLowByte) {
  runValues.randomState = 0xABCDEF;
  reseed(45296.78125);
  EXPECT_EQ(runValues.randomState, 0x5EFFEFu);
}

TEST_F(RandomSourceTest, NotableTimesOfDay) {
  struct Case {
    platform::TimeOfDay time;
    Single seconds;
    std::uint32_t word;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, 0.0f, 0x0000},
      {{9, 0, 0, 0}, 32400.0f, 0xE4DF},
      {{23, 59, 59, 99}, 86399.9921875f, 0x570A},
      {{12, 34, 56, 78}, 45296.78125f, 0x5EFF},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(timeValue(c.time), c.seconds);
    EXPECT_EQ(wordOf(c.seconds), c.word);
  }
  // From 65536 up, neighbouring binary32 values are 2^-7 apart. That step sits in bit 29 of the
  // binary64 encoding, and the word is made of bits 32-63 only, so both times give the same word.
  EXPECT_EQ(wordOf(65536.0f), wordOf(65536.0078125f));
}

TEST_F(RandomSourceTest, ExtremeStates) {
  runValues.randomState = 0xCDF641;
  EXPECT_EQ(nextUniform(), 0.0f);
  EXPECT_EQ(runValues.randomState, 0u);

  runValues.randomState = 0xC4C4EC;
  const Single top = nextUniform();
  EXPECT_EQ(runValues.randomState, 0xFFFFFFu);
  EXPECT_EQ(top, 0.9999999403953552f);
  EXPECT_EQ(floorToWhole(static_cast<double>(top) * 1001), 1000.0);
  EXPECT_EQ(floorToWhole(static_cast<double>(top) * 5), 4.0);

  // The next state is 0x19D486 = 1692806, and 1692806 x 1001 / 2^24 lies 10 / 2^24 below 101.
  // Binary64 keeps that gap; binary32 values near 101 are 2^-17 apart, so there it rounds up to
  // 101.
  runValues.randomState = 0xC52CBF;
  const Single nearOneHundredOne = nextUniform();
  EXPECT_EQ(runValues.randomState, 0x19D486u);
  EXPECT_EQ(floorToWhole(static_cast<double>(nearOneHundredOne) * 1001), 100.0);
  // The same product rounded to binary32 first would give 101.
  EXPECT_EQ(std::floor(nearOneHundredOne * 1001.0f), 101.0f);
}

TEST_F(RandomSourceTest, FloorRoundsTowardMinusInfinity) {
  EXPECT_EQ(floorToWhole(3.7), 3.0);
  EXPECT_EQ(floorToWhole(-0.2), -1.0);
  EXPECT_EQ(floorToWhole(static_cast<double>(-4.9999997f)), -5.0);
  EXPECT_EQ(floorToWhole(12.0), 12.0);
  EXPECT_TRUE(std::signbit(floorToWhole(-0.0)));
}

TEST_F(RandomSourceTest, FullPeriodVisitsEveryState) {
  std::vector<bool> seen(kStates);
  runValues.randomState = kInitialRandomState;
  for (std::uint32_t i = 0; i < kStates; ++i) {
    nextUniform();
    // 2^24 steps without a repeat among 2^24 possible states mean that each was visited once.
    ASSERT_FALSE(seen[runValues.randomState]) << "state repeated after " << i << " steps";
    seen[runValues.randomState] = true;
  }
  EXPECT_EQ(runValues.randomState, kInitialRandomState);
}

// Over every state, each outcome of a scaled draw comes from floor(2^24 / n)
// or ceil(2^24 / n) states, and never reaches n.
TEST_F(RandomSourceTest, OutcomeCountsOverAllStates) {
  for (int n : {1001, 5}) {
    // One slot more than the outcomes, so that a draw scaled up to n would be counted there and
    // not written past the end.
    std::vector<std::uint32_t> counts(n + 1);
    for (std::uint32_t k = 0; k < kStates; ++k)
      ++counts[static_cast<int>(floorToWhole(static_cast<double>(drawOf(k)) * n))];
    EXPECT_EQ(counts[n], 0u) << n;
    // Neither 1001 nor 5 divides 2^24, so the ceiling is low + 1. For 5, 5 x 3355443 = 2^24 - 1,
    // and one outcome gets the extra state.
    const std::uint32_t low = kStates / n;
    for (int outcome = 0; outcome < n; ++outcome)
      EXPECT_TRUE(counts[outcome] == low || counts[outcome] == low + 1)
          << "n=" << n << " outcome " << outcome << ": " << counts[outcome];
  }
  EXPECT_EQ(kStates / 1001, 16760u);
  EXPECT_EQ(kStates / 5, 3355443u);
}

TEST_F(RandomSourceTest, Binary32ProductWouldBeWrongFor330States) {
  int tooHigh = 0;
  for (std::uint32_t k = 0; k < kStates; ++k) {
    const Single draw = drawOf(k);
    const double right = floorToWhole(static_cast<double>(draw) * 1001);
    const float wrong = std::floor(draw * 1001.0f);
    if (wrong != right) {
      ASSERT_EQ(wrong, right + 1) << k;
      ++tooHigh;
    }
  }
  EXPECT_EQ(tooHigh, 330);
}

// The exact quotient N / 100 rounded to binary32 by integer arithmetic alone:
// scale N so the quotient has 24 integer bits, divide, round half to even.
float exactTimeValue(std::uint64_t hundredths) {
  // Zero would never reach 2^23 by doubling, and the loop below would not end.
  if (hundredths == 0) return 0.0f;
  int exponent = 0;                      // quotient = q x 2^-exponent
  std::uint64_t numerator = hundredths;  // below 2^24 x 100 for any time of day
  // For 12:34:56.78, N is 4529678: eight doublings bring the quotient to 11595975, remainder 68,
  // which rounds up to 11595976, and 11595976 / 2^8 = 45296.78125.
  while (numerator / 100 < (1u << 23)) {
    numerator <<= 1;
    ++exponent;
  }
  std::uint64_t q = numerator / 100;
  const std::uint64_t r = numerator % 100;
  if (r * 2 > 100 || (r * 2 == 100 && (q & 1))) ++q;
  // q is at most 2^24 even after rounding up, so its conversion to float is exact and adds no
  // second rounding.
  return std::ldexp(static_cast<float>(q), -exponent);
}

TEST_F(RandomSourceTest, EveryTimeOfDayRoundsOnce) {
  int mismatches = 0;
  for (int h = 0; h < 24; ++h)
    for (int m = 0; m < 60; ++m)
      for (int s = 0; s < 60; ++s)
        for (int q = 0; q < 100; ++q) {
          const std::uint64_t n = ((h * 60ull + m) * 60 + s) * 100 + q;
          // Each mismatch is counted, but only the first four are reported.
          if (timeValue({h, m, s, q}) != exactTimeValue(n) && ++mismatches < 5)
            ADD_FAILURE() << h << ":" << m << ":" << s << "." << q;
        }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace vexdrift
