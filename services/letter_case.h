#pragma once
// Letters taken as capitals, the way the program reads every text it is
// given (the command line, the data file's name): only the 26 letters of
// ASCII change, whatever else a byte may mean.
#include <string>
#include <string_view>

namespace vexdrift {

constexpr char upperCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string upperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = upperCase(c);
  return upper;
}

}  // namespace vexdrift
