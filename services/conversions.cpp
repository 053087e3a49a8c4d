#include "services/conversions.h"

#include <cmath>

#include "services/run_error.h"

namespace vexdrift {

namespace {
// The current rounding mode is never changed by the program, so rint
// rounds to nearest with ties to even; the inexact flag it may raise is
// never looked at. It is one instruction (frndint), where nearbyint is a
// library call that saves and restores the floating-point environment.
template <typename Int>
Int roundInto(Extended value, Extended low, Extended high) {
  const Extended rounded = std::rint(value);
  if (!(rounded >= low && rounded <= high)) raiseRunError(kOverflow);
  return static_cast<Int>(rounded);
}
}  // namespace

std::int16_t toInt16(Extended value) { return roundInto<std::int16_t>(value, -32768.0L, 32767.0L); }

std::int32_t toInt32(Extended value) {
  return roundInto<std::int32_t>(value, -2147483648.0L, 2147483647.0L);
}

Comparison compareValues(Extended a, Extended b) {
  if (a < b) return Comparison::less;
  if (a > b) return Comparison::greater;
  return Comparison::equal;
}

}  // namespace vexdrift
