#pragma once
// The text forms of numbers: a sign position (a blank or "-"), then digits.
#include <cstdint>
#include <string>

#include "services/working_values.h"

namespace vexdrift {

// " 37", " 0", "-5".
std::string integerText(std::int16_t value);
// At most seven significant digits: " 500", " .5", " 1.234568E+07", "-1".
std::string singleText(Single value);

}  // namespace vexdrift
