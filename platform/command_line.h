#pragma once
// The command-line tail: what was typed after the program's name, as one line.
#include <string>
#include <string_view>
#include <vector>

namespace vexdrift::platform {

// The arguments after the program's name, joined in order with one blank
// between each. On Windows they are the C runtime's reading of the command
// line (quotes group and are dropped, as for every Windows C program), and
// a line started without the program's name has its first word too.
std::string commandLineTail(int argc, char** argv);

// argv[first] to argv[argc - 1] joined with one blank between each.
std::string joinedArguments(int argc, char** argv, int first);

// What follows the program's name in a whole command line `line` (Windows
// hands the program its line as one text). The name stands first, quoted
// or up to the first blank or tab, as a path or a bare name, with or
// without ".exe", in any letter case. A line whose first word is none of
// `names` (the program's file names without folder and extension) was
// started without its name, and all of it is the tail.
std::string tailAfterProgramName(std::string_view line, const std::vector<std::string>& names);

}  // namespace vexdrift::platform
