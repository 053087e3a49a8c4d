#pragma once
// The numeric types of the program.
//
// Every variable of the main sequence is a binary32 value (`Single`) holding a
// whole number. Sums and products are formed in the x87 extended format
// (`Extended`: 64-bit significand, rounded to nearest, ties to even) and are
// rounded to binary32 only when stored. Text is read into binary64.
#include <limits>

namespace vexdrift {

using Single = float;
using Extended = long double;

static_assert(std::numeric_limits<Single>::is_iec559 && std::numeric_limits<Single>::digits == 24,
              "Single must be IEEE 754 binary32");
static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<double>::digits == 53,
              "double must be IEEE 754 binary64");
// The scaled draws (draw x 1001, draw x the maximum fighter count) come out
// exactly as the game's sysops know them only with a 64-bit significand. A
// build with any other long double would give other numbers: refuse it.
static_assert(std::numeric_limits<Extended>::digits == 64,
              "long double must be the extended format with a 64-bit significand");
static_assert(std::numeric_limits<Extended>::round_style == std::round_to_nearest,
              "extended arithmetic must round to nearest");

}  // namespace vexdrift
