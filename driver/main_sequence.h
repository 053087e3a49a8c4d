#pragma once
// One run, from the command line to the changed record.
#include <string_view>

namespace vexdrift {

// Walks the run's steps in their order and ends it: returns only through
// RunEnded (normal ends) or RunError (failures), thrown to the process entry.
[[noreturn]] void runMainSequence(std::string_view commandLineTail);

// The formation's name for the report: "Defensive", "Toll", "Offensive", or
// empty for any other code.
std::string_view formationName(int fighterMode);

// The support BBS telephone number of the banner.
extern std::string_view supportPhoneNumber;

}  // namespace vexdrift
