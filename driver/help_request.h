#pragma once
// Asking the program how to use it: a command line that is nothing but one
// of the usual help or version words. Such a line holds no "M:", so the
// run would only have said "Invalid command line parameters!"; it is
// answered in plain text instead, and nothing else happens.
#include <optional>
#include <string>
#include <string_view>

namespace vexdrift {

// The text that answers the command-line tail, when the whole tail (blanks
// around it aside) is --help, -h, -?, /? or --version in any letter case;
// `lineEnd` ends each of its lines; the usage ends with a pointer to
// `guide`, this copy's guide. None for any other command line.
std::optional<std::string> helpRequestAnswer(std::string_view commandLineTail,
                                             std::string_view lineEnd, std::string_view guide);

}  // namespace vexdrift
