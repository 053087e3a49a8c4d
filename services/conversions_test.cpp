/*
 * Pins rounding, range checks and comparison at their edges, then runs the fighter count over all
 * 2^24 draws. runErrorOf turns a raised run error into a value that can be compared with the
 * expected number.
 */
#include "services/conversions.h"

#include <gtest/gtest.h>

#include <cmath>

#include "services/extended_product.h"
#include "services/run_error.h"
#include "testing/run_error_of.h"

namespace vexdrift {
namespace {

using testing::runErrorOf;

TEST(ConversionsTest, RoundsToNearestTiesToEven) {
  struct Case {
    double in;
    int out;
  };
  const Case cases[] = {
      {0.6, 1}, {0.5, 0},   {-0.5, 0}, {-2.5, -2},        {1.5, 2},           {2.5, 2},
      {3.5, 4}, {-1.5, -2}, {-0.0, 0}, {32767.49, 32767}, {-32768.5, -32768},
  };
  for (const auto& c : cases) EXPECT_EQ(toInt16(c.in), c.out) << static_cast<double>(c.in);
  EXPECT_EQ(toInt32(145027.0), 145027);
  // A tie, so it goes to the even -2147483648, still in range. The subtraction is there because
  // 2147483648 does not fit an int.
  EXPECT_EQ(toInt32(-2147483648.5), -2147483647 - 1);
  EXPECT_EQ(toInt32(2147483647.49), 2147483647);
}

TEST(ConversionsTest, OutOfRangeRaisesOverflow) {
  // The range test follows the rounding: 32767.5 is a tie that goes to 32768 and fails, while
  // 32767.49 passes.
  for (double v : {32767.5, -32768.51, 40000.0, -1e30})
    EXPECT_EQ(runErrorOf([&] { toInt16(v); }), kOverflow) << static_cast<double>(v);
  for (double v : {2147483647.5, -2147483649.0, 1e300})
    EXPECT_EQ(runErrorOf([&] { toInt32(v); }), kOverflow) << static_cast<double>(v);
}

TEST(ConversionsTest, Compare) {
  EXPECT_EQ(compareValues(0.0, -0.0), Comparison::equal);
  EXPECT_EQ(compareValues(3, 4), Comparison::less);
  EXPECT_EQ(compareValues(4, 3), Comparison::greater);
  // Exact: a binary32 value enters with its exact value, no tolerance.
  EXPECT_EQ(compareValues(static_cast<double>(0.1f), 0.1), Comparison::greater);
}

// The fighter count: floor(draw x m) within 16 bits over every generator state.
TEST(ConversionsTest, FighterCountFailsOnlyForTheLargestDraws) {
  int failures32769 = 0;
  for (std::uint32_t k = 0; k < (1u << 24); ++k) {
    if (!floorOfExtendedProduct16(static_cast<Single>(k) / 16777216.0f, 32769.0)) {
      ++failures32769;
      EXPECT_GE(k, 0xFFFE01u);
    }
  }
  // 32769 x k / 2^24 reaches 32768 from k = 2^24 - 511 = 0xFFFE01 on.
  EXPECT_EQ(failures32769, 511);

  std::uint32_t failures65536 = 0;
  for (std::uint32_t k = 0; k < (1u << 24); ++k)
    failures65536 += !floorOfExtendedProduct16(k / 16777216.0f, 65536.0);
  // 65536 x k / 2^24 is k / 256, which reaches 32768 at k = 2^23, so the upper half of the draws
  // fails.
  EXPECT_EQ(failures65536, 1u << 23);
}

}  // namespace
}  // namespace vexdrift
