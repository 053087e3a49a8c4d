#pragma once
// The only ways a working value becomes an integer or is compared.
#include <cstdint>

#include "services/working_values.h"

namespace vexdrift {

// Round to nearest, ties to even; raise run error 6 "Overflow" when the
// rounded value lies outside the 16-bit (32-bit) range.
std::int16_t toInt16(double value);
std::int32_t toInt32(double value);

enum class Comparison { less, equal, greater };

// Exact comparison of a against b; +0 equals -0. Operands are never NaN.
Comparison compareValues(double a, double b);

}  // namespace vexdrift
