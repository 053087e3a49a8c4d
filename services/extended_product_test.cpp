#include "services/extended_product.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>

namespace vexdrift {
namespace {

Single drawOf(std::uint32_t state) { return static_cast<Single>(state) / 16777216.0f; }

// The arithmetic this replaces, where the machine has it: the x87 extended
// format of x86, whose long double has a 64-bit significand and rounds to
// nearest. Elsewhere the comparisons with it are skipped; the constructed
// cases below hold everywhere.
constexpr bool kX87 = std::numeric_limits<long double>::digits == 64;

std::optional<std::int16_t> x87Count(Single draw, double maximum) {
  const long double floor = std::floor(static_cast<long double>(draw) * maximum);
  if (!(floor >= -32768.0L && floor <= 32767.0L)) return std::nullopt;
  return static_cast<std::int16_t>(floor);
}

long double valueOf(const ExtendedValue& v) {
  const long double magnitude = std::ldexp(static_cast<long double>(v.significand), v.scale);
  return v.negative ? -magnitude : magnitude;
}

TEST(ExtendedProductTest, EveryDrawAsTheX87FormsIt) {
  if (!kX87) GTEST_SKIP() << "no x87 extended format on this machine to compare with";
  // Maxima with full 53-bit significands, whose products lose bits to the
  // rounding: every one of the 2^24 draws. Then others over every 97th draw.
  for (double maximum :
       {std::nextafter(1000.0, 2000.0), std::nextafter(32768.0, 0.0), 1000.0 / 3.0}) {
    SCOPED_TRACE(maximum);
    long mismatches = 0;
    for (std::uint32_t state = 0; state < (1u << 24); ++state) {
      const Single draw = drawOf(state);
      if (floorOfExtendedProduct16(draw, maximum) != x87Count(draw, maximum) && ++mismatches < 4)
        ADD_FAILURE() << "state " << state;
    }
    EXPECT_EQ(mismatches, 0);
  }
  for (double maximum : {500.0, 32769.0, 65536.0, 2.5, -5.0, 0.1, -32768.000000000007, 1e-310,
                         -1e-310, 1e300, -0.0, 12345.678901234567, 9007199254740991.0}) {
    SCOPED_TRACE(maximum);
    for (std::uint32_t state = 0; state < (1u << 24); state += 97) {
      const Single draw = drawOf(state);
      ASSERT_EQ(floorOfExtendedProduct16(draw, maximum), x87Count(draw, maximum)) << state;
      ASSERT_EQ(valueOf(extendedProduct(draw, maximum)), static_cast<long double>(draw) * maximum)
          << state;
    }
  }
}

// floor(n × 2^k / s), and the remainder, in 64-bit integers: bit by bit.
std::uint64_t quotient(std::uint64_t n, int k, std::uint64_t s, std::uint64_t& remainder) {
  std::uint64_t q = n / s;
  remainder = n % s;
  for (int i = 0; i < k; ++i) {
    q = 2 * q + (2 * remainder >= s ? 1 : 0);
    remainder = 2 * remainder % s;
  }
  return q;
}

// Maxima made so that the exact product with a draw lies less than half a
// unit of the 64-bit significand below a whole number N: the extended format
// rounds it up to N, so the count is N, where an exact product (a binary128
// long double) gives N - 1 and a binary64 one another count again.
TEST(ExtendedProductTest, ProductsJustBelowAWholeNumberRoundUpToIt) {
  int found = 0;
  for (std::uint64_t n : {1u, 100u, 377u, 1000u, 12345u, 32767u}) {
    for (std::uint32_t s = (1u << 24) - 1; s > (1u << 23); --s) {
      // The maximum m × 2^-k with m of 53 bits nearest below n × 2^24 / s
      // from below: s × m = n × 2^(24 + k) - r, 0 < r < s.
      int k = 0;
      std::uint64_t r = 0;
      std::uint64_t m = 0;
      while ((m = quotient(n, 24 + k, s, r)) < (std::uint64_t{1} << 52)) ++k;
      if (m >= (std::uint64_t{1} << 53)) break;
      // s × m = n × 2^(24 + k) - r has as many bits as n × 2^(24 + k),
      // one fewer for a power of two: those past the 64 kept are dropped,
      // and a remainder below half of the last kept unit rounds up to
      // n × 2^(24 + k).
      const bool power = (n & (n - 1)) == 0;
      const int dropped = std::bit_width(n) + 24 + k - (power ? 1 : 0) - 64;
      if (dropped < 1 || r == 0 || r >= (std::uint64_t{1} << (dropped - 1))) continue;
      const Single draw = drawOf(s);
      const double maximum = std::ldexp(static_cast<double>(m), -k);
      EXPECT_EQ(floorOfExtendedProduct16(draw, maximum), static_cast<std::int16_t>(n))
          << "n " << n << ", state " << s << ", m " << m << ", k " << k;
      if (kX87) {
        EXPECT_EQ(x87Count(draw, maximum), static_cast<std::int16_t>(n));
      }
      ++found;
      break;
    }
  }
  EXPECT_EQ(found, 6);
}

TEST(ExtendedProductTest, TheWholeSignificandIsKept) {
  // A 24-bit draw times a 40-bit maximum: 64 bits, exact.
  const ExtendedValue wide = extendedProduct(drawOf(0xFFFFFF), 1099511627775.0);  // 2^40 - 1
  EXPECT_FALSE(wide.negative);
  EXPECT_EQ(wide.significand, 0xFFFFFFull * 0xFFFFFFFFFFull);
  EXPECT_EQ(wide.scale, -24);
  // 24 bits times 53 (both all ones): 77 bits, rounded to 64 at 2^13.
  const ExtendedValue rounded = extendedProduct(drawOf(0xFFFFFF), 9007199254740991.0);
  EXPECT_EQ(rounded.significand >> 63, 1u);
  EXPECT_EQ(rounded.scale, 13 - 24);
  // Ties go to the even significand: (2^23 + 1) × (2^52 + x) has 76 bits,
  // of which 12 are dropped, and for x = 2^11 (+ 2^12) exactly half of
  // the last kept unit lies below.
  const Single odd = drawOf((1u << 23) + 1);
  const std::uint64_t top = (std::uint64_t{1} << 63) + (std::uint64_t{1} << 40);
  const ExtendedValue down = extendedProduct(odd, std::ldexp(1.0, 52) + 2048.0);
  EXPECT_EQ(down.significand, top + (1u << 22));  // even already: the half is dropped
  EXPECT_EQ(down.scale, 12 - 24);
  const ExtendedValue up = extendedProduct(odd, std::ldexp(1.0, 52) + 2048.0 + 4096.0);
  EXPECT_EQ(up.significand, top + (1u << 23) + (1u << 22) + 2);  // odd: up to the even one
  EXPECT_EQ(up.scale, 12 - 24);
  EXPECT_EQ(extendedProduct(0.0f, 5.0).significand, 0u);
}

TEST(ExtendedProductTest, FloorsAndTheSixteenBitRange) {
  struct Case {
    Single draw;
    double maximum;
    std::optional<std::int16_t> count;
  };
  const Case cases[] = {
      {drawOf(0xFFFFFF), 32768.0, 32767},
      {drawOf(0xFFFFFF), 32769.0, std::nullopt},
      {0.5f, 65536.0, std::nullopt},
      {drawOf(0x7FFFFF), 65536.0, 32767},
      {drawOf(0xFFFFFF), -32768.0, -32768},
      {drawOf(0xFFFFFF), -32769.0, std::nullopt},
      {0.0f, -5.0, 0},
      {drawOf(1), -5.0, -1},
      {0.2f, -5.0, -2},  // 0.2f lies just above 0.2
      {0.19999999f, -5.0, -1},
      {0.4f, 2.5, 1},
      {0.39999998f, 2.5, 0},
      {0.9999999f, 0.0, 0},
      {0.5f, 1e-310, 0},
      {0.5f, -1e-310, -1},
      {0.5f, 1e300, std::nullopt},
      {0.0f, 1e300, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(floorOfExtendedProduct16(c.draw, c.maximum), c.count) << c.draw << " x " << c.maximum;
}

}  // namespace
}  // namespace vexdrift
