#include "platform/posix/terminal/terminal_input.h"

#include <string>

namespace vexdrift::platform {

namespace {

constexpr char kEscape = '\033';

// The further bytes of a UTF-8 character whose first byte is `first`.
void readRestOfCharacter(ByteSource& input, unsigned char first) {
  const int more = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : first >= 0xC0 ? 1 : 0;
  char c;
  for (int i = 0; i < more && input.next(kKeyRestTimeoutMs, c); ++i) {}
}

// A bracketed paste, after its opening "ESC [ 200 ~": everything up to the
// closing "ESC [ 201 ~" is one key press.
void readRestOfPaste(ByteSource& input) {
  static constexpr std::string_view kEnd = "\033[201~";
  std::size_t matched = 0;
  char c;
  for (std::size_t i = 0; i < kLongestPaste && input.next(kPasteTimeoutMs, c); ++i) {
    matched = c == kEnd[matched] ? matched + 1 : c == kEnd[0] ? 1 : 0;
    if (matched == kEnd.size()) return;
  }
}

// A mouse report with mouse reporting left on by an earlier program: SGR
// "ESC [ < button ; column ; row M" (a press, "m" a release), or X10
// "ESC [ M" and three bytes, the first of which is 35 for a release.
KeyRead readRestOfMouseReport(ByteSource& input, bool sgr, char final) {
  if (sgr) return final == 'M' ? KeyRead::mousePress : KeyRead::other;
  char bytes[3];
  for (char& b : bytes)
    if (!input.next(kKeyRestTimeoutMs, b)) return KeyRead::other;
  return (static_cast<unsigned char>(bytes[0]) & 3) == 3 ? KeyRead::other : KeyRead::mousePress;
}

}  // namespace

KeyRead readRestOfKey(ByteSource& input, unsigned char first) {
  char c;
  if (first != kEscape) {
    readRestOfCharacter(input, first);
    return KeyRead::other;
  }
  if (!input.next(kKeyRestTimeoutMs, c)) return KeyRead::other;  // the Escape key itself
  if (c == 'O') {                                                // SS3: one more byte
    input.next(kKeyRestTimeoutMs, c);
    return KeyRead::other;
  }
  if (c != '[') {  // Alt and a key, which may be a character of several bytes
    readRestOfCharacter(input, static_cast<unsigned char>(c));
    return KeyRead::other;
  }
  // CSI: parameter and intermediate bytes, then a final byte from '@' to
  // '~'. The Linux console's F1 to F5 are "ESC [ [ A" to "ESC [ [ E".
  std::string parameters;
  for (int i = 0; i < 32 && input.next(kKeyRestTimeoutMs, c); ++i) {
    if (i == 0 && c == '[') {
      input.next(kKeyRestTimeoutMs, c);
      return KeyRead::other;
    }
    if (c >= '@' && c <= '~') {
      if (c == '~' && parameters == "200") readRestOfPaste(input);
      const bool sgrMouse = !parameters.empty() && parameters[0] == '<' && (c == 'M' || c == 'm');
      if (sgrMouse || (parameters.empty() && c == 'M'))
        return readRestOfMouseReport(input, sgrMouse, c);
      return KeyRead::other;
    }
    parameters += c;
  }
  return KeyRead::other;
}

std::size_t cursorReportAt(std::string_view bytes, CellPosition* where) {
  if (bytes.size() < 6 || bytes[0] != kEscape || bytes[1] != '[') return 0;
  std::size_t i = 2;
  int numbers[2] = {0, 0};
  for (int n = 0; n < 2; ++n) {
    const std::size_t first = i;
    while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && i - first < 5)
      numbers[n] = numbers[n] * 10 + (bytes[i++] - '0');
    if (i == first || i >= bytes.size()) return 0;
    if (bytes[i++] != (n == 0 ? ';' : 'R')) return 0;
  }
  if (where) *where = {numbers[0], numbers[1]};
  return i;
}

int cursorModeReport(std::string_view bytes) {
  static constexpr std::string_view kStart = kModeReportStart, kEnd = kModeReportEnd;
  if (bytes.size() != kModeReportLength || bytes.substr(0, kStart.size()) != kStart ||
      bytes.substr(bytes.size() - kEnd.size()) != kEnd)
    return -1;
  const char n = bytes[kStart.size()];
  return n >= '0' && n <= '4' ? n - '0' : -1;
}

std::size_t cursorStyleReportAt(std::string_view bytes, int* style) {
  static constexpr std::string_view kStart = "\033P1$r", kEnd = " q\033\\";
  if (bytes.substr(0, kStart.size()) != kStart) return 0;
  const std::size_t at = kStart.size();
  if (bytes.size() < at + 1 + kEnd.size() || bytes[at] < '0' || bytes[at] > '6' ||
      bytes.substr(at + 1, kEnd.size()) != kEnd)
    return 0;
  if (style) *style = bytes[at] - '0';
  return at + 1 + kEnd.size();
}

}  // namespace vexdrift::platform
