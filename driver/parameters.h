#pragma once
// The two parameters of a run, cut out of the command line.
#include <string_view>

namespace vexdrift {

// Forms the three parameter texts of runValues (see there) from the
// command-line tail. Without the marker "M:"
// it writes "Invalid command line parameters!" in colour 28 and returns
// false: the run ends there.
bool parseParameters(std::string_view commandLineTail);

}  // namespace vexdrift
