#pragma once
// Reads the number at the start of a text, the way the program has always
// read its parameters: decimal with sign, point and E or D exponent, blanks
// inside the number ignored; &H hexadecimal and &O or & octal; the type marks
// % & ! #.
#include <string_view>

namespace vexdrift {

// The value of the number that begins `text` (0 when none does). Raises run
// error 6 "Overflow" for a value beyond double range and 13 "Type mismatch"
// for a type mark the number does not satisfy.
double readNumber(std::string_view text);

}  // namespace vexdrift
