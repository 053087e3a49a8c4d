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

// On Windows the program gets its command line as one text; the tail is
// what follows the program's name, exactly as typed. The arguments given
// to main are not used. The program's name may stand there under its long
// or its short (8.3) file name, or not at all.
std::string commandLineTail(int, char**) {
  std::vector<std::string> names;
  char path[MAX_PATH * 2];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length > 0 && length < sizeof path) {
    names.push_back(baseName(path));
    char shortPath[MAX_PATH * 2];
    const DWORD shortLength = GetShortPathNameA(path, shortPath, sizeof shortPath);
    if (shortLength > 0 && shortLength < sizeof shortPath) names.push_back(baseName(shortPath));
  }
  return tailAfterProgramName(GetCommandLineA(), names);
}

}  // namespace vexdrift::platform
