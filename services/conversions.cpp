#include "services/conversions.h"

#include <cmath>

#include "services/run_error.h"

namespace vexdrift {

namespace {
// The current rounding mode is never changed by the program, so rint
// rounds to nearest with ties to even; the inexact flag it may raise is
// never looked at. It is one instruction on most machines, where nearbyint
// is a library call that saves and restores the floating-point environment.
template <typename Int>
Int roundInto(double value, double low, double high) {
  const double rounded = std::rint(value);
  if (!(rounded >= low && rounded <= high)) raiseRunError(kOverflow);
  return static_cast<Int>(rounded);
}
}  // namespace

std::int16_t toInt16(double value) { return roundInto<std::int16_t>(value, -32768.0, 32767.0); }

std::int32_t toInt32(double value) {
  return roundInto<std::int32_t>(value, -2147483648.0, 2147483647.0);
}

Comparison compareValues(double a, double b) {
  if (a < b) return Comparison::less;
  if (a > b) return Comparison::greater;
  return Comparison::equal;
}

}  // namespace vexdrift
