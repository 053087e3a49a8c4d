#include "services/conversions.h"

#include <gtest/gtest.h>

#include <cmath>

#include "services/random_source.h"
#include "services/run_error.h"
#include "testing/run_error_of.h"

namespace vexdrift {
namespace {

using testing::runErrorOf;

TEST(ConversionsTest, RoundsToNearestTiesToEven) {
  struct Case {
    Extended in;
    int out;
  };
  const Case cases[] = {
      {0.6L, 1}, {0.5L, 0},   {-0.5L, 0}, {-2.5L, -2},        {1.5L, 2},           {2.5L, 2},
      {3.5L, 4}, {-1.5L, -2}, {-0.0L, 0}, {32767.49L, 32767}, {-32768.5L, -32768},
  };
  for (const auto& c : cases) EXPECT_EQ(toInt16(c.in), c.out) << static_cast<double>(c.in);
  EXPECT_EQ(toInt32(145027.0L), 145027);
  EXPECT_EQ(toInt32(-2147483648.5L), -2147483647 - 1);
  EXPECT_EQ(toInt32(2147483647.49L), 2147483647);
}

TEST(ConversionsTest, OutOfRangeRaisesOverflow) {
  for (Extended v : {32767.5L, -32768.51L, 40000.0L, -1e30L})
    EXPECT_EQ(runErrorOf([&] { toInt16(v); }), kOverflow) << static_cast<double>(v);
  for (Extended v : {2147483647.5L, -2147483649.0L, 1e300L})
    EXPECT_EQ(runErrorOf([&] { toInt32(v); }), kOverflow) << static_cast<double>(v);
}

TEST(ConversionsTest, Compare) {
  EXPECT_EQ(compareValues(0.0L, -0.0L), Comparison::equal);
  EXPECT_EQ(compareValues(3, 4), Comparison::less);
  EXPECT_EQ(compareValues(4, 3), Comparison::greater);
  // Exact: a binary32 value enters with its exact value, no tolerance.
  EXPECT_EQ(compareValues(static_cast<Extended>(0.1f), 0.1L), Comparison::greater);
}

// The fighter count: toInt16(floor(draw x m)) over every generator state.
TEST(ConversionsTest, FighterCountFailsOnlyForTheLargestDraws) {
  int failures32769 = 0;
  for (std::uint32_t k = 0; k < (1u << 24); ++k) {
    const Extended count =
        floorToWhole(static_cast<Extended>(static_cast<Single>(k) / 16777216.0f) * 32769.0L);
    if (count > 32767) {
      ++failures32769;
      EXPECT_EQ(runErrorOf([&] { toInt16(count); }), kOverflow);
      EXPECT_GE(k, 0xFFFE01u);
    }
  }
  EXPECT_EQ(failures32769, 511);

  std::uint32_t failures65536 = 0;
  for (std::uint32_t k = 0; k < (1u << 24); ++k)
    failures65536 += floorToWhole(static_cast<Extended>(k / 16777216.0f) * 65536.0L) > 32767;
  EXPECT_EQ(failures65536, 1u << 23);
  EXPECT_EQ(runErrorOf([] { toInt16(floorToWhole(0.5L * 65536)); }), kOverflow);
  EXPECT_EQ(toInt16(floorToWhole(static_cast<Extended>(0x7FFFFF / 16777216.0f) * 65536)), 32767);

  // With a maximum of 32768 no state fails: the largest count is 32767.
  EXPECT_EQ(toInt16(floorToWhole(static_cast<Extended>(0xFFFFFF / 16777216.0f) * 32768)), 32767);
}

TEST(ConversionsTest, FighterCountForFractionalAndNegativeMaxima) {
  auto count = [](float draw, double m) {
    return toInt16(floorToWhole(static_cast<Extended>(draw) * m));
  };
  EXPECT_EQ(count(0.39999998f, 2.5), 0);
  EXPECT_EQ(count(0.4f, 2.5), 1);
  EXPECT_EQ(count(0.79999995f, 2.5), 1);
  EXPECT_EQ(count(0.8f, 2.5), 2);
  EXPECT_EQ(count(0.0f, -5), 0);
  EXPECT_EQ(count(1.0f / 16777216, -5), -1);
  EXPECT_EQ(count(0.19999999f, -5), -1);
  EXPECT_EQ(count(0.2f, -5), -2);  // 0.2f lies just above 0.2
  EXPECT_EQ(count(0.80000001f, -5), -5);
  EXPECT_EQ(count(0.9999999f, 0), 0);
}

}  // namespace
}  // namespace vexdrift
