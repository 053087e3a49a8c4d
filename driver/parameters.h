#pragma once
// The two parameters of a run, cut out of the command line.
#include <string>
#include <string_view>

namespace vexdrift {

// The command-line tail with leading blanks removed, cut at the first CR or
// NUL, letters a-z in capitals.
extern std::string commandText;
// From the third character up to the first blank, at most three characters.
extern std::string formationText;
// Everything after the first "M:".
extern std::string maxFightersText;

// Forms the three texts from the command-line tail. Without the marker "M:"
// it writes "Invalid command line parameters!" in colour 28 and returns
// false: the run ends there.
bool parseParameters(std::string_view commandLineTail);

}  // namespace vexdrift
