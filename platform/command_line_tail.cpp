/*
 * Cuts the program's name off a command line by comparing its first word, stripped of folder and
 * .exe, with the accepted names; arguments already split are joined instead. Case is folded for
 * ASCII letters only.
 */
#include "platform/command_line.h"

namespace vexdrift::platform {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

std::string joinedArguments(int argc, char** argv, int first) {
  std::string joined;
  for (int i = first; i < argc; ++i) {
    if (i > first) joined += ' ';
    joined += argv[i];
  }
  return joined;
}

std::string tailAfterProgramName(std::string_view line, const std::vector<std::string>& names) {
  std::size_t end = 0;
  std::string_view word;
  if (!line.empty() && line[0] == '"') {
    const std::size_t close = line.find('"', 1);
    // Without a closing quote the whole line is the word, so a matching name leaves an empty tail.
    end = close == std::string_view::npos ? line.size() : close + 1;
    word = line.substr(1, (close == std::string_view::npos ? line.size() : close) - 1);
  } else {
    end = line.find_first_of(" \t");
    if (end == std::string_view::npos) end = line.size();
    word = line.substr(0, end);
  }
  // The colon also cuts a drive without a folder, as in C:vexdrift.
  const std::size_t slash = word.find_last_of("\\/:");
  if (slash != std::string_view::npos) word.remove_prefix(slash + 1);
  if (word.size() > 4 && sameIgnoringCase(word.substr(word.size() - 4), ".exe"))
    word.remove_suffix(4);
  // The tail starts at `end`, so the blank or tab after the name stays in it.
  for (const std::string& name : names)
    if (sameIgnoringCase(word, name)) return std::string(line.substr(end));
  return std::string(line);
}

}  // namespace vexdrift::platform
