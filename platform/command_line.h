#pragma once
// The command-line tail: what was typed after the program's name, as one line.
#include <string>

namespace vexdrift::platform {

// The program's arguments joined in order with one blank between each.
std::string commandLineTail(int argc, char** argv);

}  // namespace vexdrift::platform
