#include <windows.h>

#include "platform/command_line.h"

namespace vexdrift::platform {

// On Windows the program gets its command line as one text; the tail is
// what follows the program's name, exactly as typed. The arguments given
// to main are not used.
std::string commandLineTail(int, char**) {
  const char* line = GetCommandLineA();
  // The name is either quoted or runs to the first blank or tab.
  if (*line == '"') {
    ++line;
    while (*line && *line != '"') ++line;
    if (*line == '"') ++line;
  } else {
    while (*line && *line != ' ' && *line != '\t') ++line;
  }
  return line;
}

}  // namespace vexdrift::platform
