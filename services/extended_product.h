#pragma once
// The one product of the run that binary64 cannot hold exactly: a draw
// (binary32) times the maximum fighter count (binary64), a product of up
// to 24 + 53 = 77 significant bits. The game's own tools formed it in the
// x87 extended format: the exact product rounded once to a 64-bit
// significand (nearest, ties to even), then floored. Here that rounding is
// made in integers, so that every machine and compiler gives the same
// count: a binary128 long double (AArch64) rounds only at 113 bits and a
// binary64 one (32-bit ARM) at 53, and both part from it where the exact
// product lies just below a whole number.
#include <cstdint>
#include <optional>

#include "services/working_values.h"

namespace vexdrift {

// A value of the extended format: ±significand × 2^scale, the significand
// below 2^64 (zero for a zero).
struct ExtendedValue {
  bool negative = false;
  std::uint64_t significand = 0;
  int scale = 0;
};

// draw × maximum as the extended format forms it. Both are finite.
ExtendedValue extendedProduct(Single draw, double maximum);

// The floor of `value`, where it lies within -32768 to 32767; none where
// it lies outside (the count's Overflow).
std::optional<std::int16_t> floorToInt16(const ExtendedValue& value);

// floorToInt16(extendedProduct(draw, maximum)): the fighter count.
std::optional<std::int16_t> floorOfExtendedProduct16(Single draw, double maximum);

}  // namespace vexdrift
