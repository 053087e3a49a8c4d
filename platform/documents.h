#pragma once
// Where this system's copy of the program keeps its guide for the sysop,
// as the usage text names it.
#include <string_view>

namespace vexdrift::platform {

// The manual page on Linux; the guide beside vexdrift.exe in the Windows zip.
extern const std::string_view kGuideName;

}  // namespace vexdrift::platform
