#include <windows.h>

#include "platform/command_line.h"

namespace vexdrift::platform {

namespace {

// The file name of a path, without its folder and extension.
std::string baseName(const char* path) {
  std::string name(path);
  const std::size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

}  // namespace

// On Windows the program gets its command line as one text, which the C
// runtime splits into main's arguments by the rules every Windows C program
// follows: blanks and tabs part them, double quotes group and are dropped.
// Those arguments are the tail, joined as on Linux, so that "M:5 0" in
// quotes is one argument and no quote becomes part of a parameter. A
// launcher may start the program without its name in the line (its long
// or its short, 8.3, file name): then the first argument is the line's
// first word, and part of the tail too.
std::string commandLineTail(int argc, char** argv) {
  std::vector<std::string> names;
  char path[MAX_PATH * 2];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length > 0 && length < sizeof path) {
    names.push_back(baseName(path));
    char shortPath[MAX_PATH * 2];
    const DWORD shortLength = GetShortPathNameA(path, shortPath, sizeof shortPath);
    if (shortLength > 0 && shortLength < sizeof shortPath) names.push_back(baseName(shortPath));
  }
  const std::string_view line = GetCommandLineA();
  const bool named = tailAfterProgramName(line, names).size() != line.size();
  return joinedArguments(argc, argv, named || line.empty() ? 1 : 0);
}

}  // namespace vexdrift::platform
