#pragma once
// The numeric types of the program.
//
// Every variable of the main sequence is a binary32 value (`Single`) holding a
// whole number; text is read into binary64. Sums and products are formed in
// the x87 extended format (a 64-bit significand, rounded to nearest, ties to
// even) and rounded to binary32 only when stored. All but one of them are
// exact in binary64 already (a draw, 24 bits, times 1001 or 5; a sector
// times 126 plus 19027), and binary64 is what the program computes them in.
// The one that is not, a draw times the maximum fighter count, is rounded
// as the extended format rounds it by the program itself
// (extended_product.h): no machine's long double is relied on.
#include <limits>

namespace vexdrift {

using Single = float;

static_assert(std::numeric_limits<Single>::is_iec559 && std::numeric_limits<Single>::digits == 24,
              "Single must be IEEE 754 binary32");
static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<double>::digits == 53,
              "double must be IEEE 754 binary64");

}  // namespace vexdrift
