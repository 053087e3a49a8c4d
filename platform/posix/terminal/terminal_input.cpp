#include "platform/posix/terminal/terminal_input.h"

#include <string>

namespace vexdrift::platform {

namespace {

constexpr unsigned char kEscape = 0x1B, kBell = 0x07;
// The 8-bit forms of the controls that open a sequence or a string, and of
// the one that ends a string.
constexpr unsigned char kC1Dcs = 0x90, kC1Ss3 = 0x8F, kC1Sos = 0x98, kC1Csi = 0x9B, kC1St = 0x9C,
                        kC1Osc = 0x9D, kC1Pm = 0x9E, kC1Apc = 0x9F;
// A control sequence longer than this is no sequence a terminal sends.
constexpr std::size_t kLongestSequence = 256;
constexpr std::size_t kParametersKept = 64;

// The parts of a control sequence: parameter bytes, intermediate bytes and
// one final byte.
bool isParameter(unsigned char c) { return c >= 0x30 && c <= 0x3F; }
bool isIntermediate(unsigned char c) { return c >= 0x20 && c <= 0x2F; }
bool isFinal(unsigned char c) { return c >= 0x40 && c <= 0x7E; }
bool isContinuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }
bool isLeadOfSeveral(unsigned char c) { return c >= 0xC2 && c <= 0xF4; }
// Enter (CR, or LF as Ctrl-J sends it) and Ctrl-C end the line a shell has.
bool isLineEnd(unsigned char c) { return c == '\r' || c == '\n' || c == 0x03; }

bool isDigits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The numbers of a parameter string "n;n;n", as many as `count`, each of
// digits only; false for any other shape.
bool numbersOf(std::string_view parameters, int* numbers, int count) {
  for (int i = 0; i < count; ++i) {
    const std::size_t end = i + 1 < count ? parameters.find(';') : parameters.size();
    if (end == std::string_view::npos) return false;
    const std::string_view number = parameters.substr(0, end);
    if (!isDigits(number) || number.size() > 5) return false;
    numbers[i] = 0;
    for (const char c : number) numbers[i] = numbers[i] * 10 + (c - '0');
    parameters.remove_prefix(end == parameters.size() ? end : end + 1);
  }
  return true;
}

// The kitty keyboard protocol's event type, in the sub-parameter of the
// modifiers: "CSI code ; modifiers : event ... final". 1 (a press) where
// none is given.
int eventTypeOf(std::string_view parameters) {
  const std::size_t field = parameters.find(';');
  if (field == std::string_view::npos) return 1;
  std::string_view modifiers = parameters.substr(field + 1);
  modifiers = modifiers.substr(0, modifiers.find(';'));
  const std::size_t colon = modifiers.find(':');
  if (colon == std::string_view::npos) return 1;
  const std::string_view event = modifiers.substr(colon + 1);
  return event.size() == 1 && event[0] >= '1' && event[0] <= '3' ? event[0] - '0' : 1;
}

// A mouse report's button code: its low two bits the button (3, in the
// older encodings, a release of any), 32 a motion, 64 the wheel (buttons 4
// to 7), 128 the buttons 8 to 11; the rest are the modifier keys.
InputKind mouseKindOf(int button, bool released) {
  if (button & 32) return InputKind::mouseMotion;
  if ((button & 64) && !(button & 128)) return InputKind::mouseWheel;
  return released ? InputKind::mouseRelease : InputKind::mousePress;
}

}  // namespace

bool InputReader::next(int timeoutMs, unsigned char& c) {
  if (keptCount_ > 0) {
    c = kept_[--keptCount_];
  } else {
    char byte;
    if (!source_.next(timeoutMs, byte)) return false;
    c = static_cast<unsigned char>(byte);
  }
  ++length_;
  if (bytes_) bytes_->push_back(static_cast<char>(c));
  return true;
}

void InputReader::putBack(unsigned char c) {
  kept_[keptCount_++] = c;
  --length_;
  if (bytes_) bytes_->pop_back();
}

bool InputReader::read(int firstTimeoutMs, InputUnit& unit, std::string* bytes) {
  length_ = 0;
  lastText_ = 0;
  bytes_ = bytes;
  if (bytes_) bytes_->clear();
  unsigned char first;
  if (!next(firstTimeoutMs, first)) return false;
  unit.kind = readUnit(first, 0);
  unit.length = length_;
  unit.endsLine = (unit.kind == InputKind::key && length_ == 1 && isLineEnd(first)) ||
                  (unit.kind == InputKind::paste && isLineEnd(lastText_));
  return true;
}

InputKind InputReader::readUnit(unsigned char first, int depth) {
  unsigned char c;
  if (first == kEscape) {
    if (!next(kSequenceRestTimeoutMs, c)) return InputKind::key;  // the Escape key itself
    switch (c) {
      case '[': return readControlSequence();
      case 'O': return readShiftedSequence();
      case ']':  // OSC
      case 'P':  // DCS
      case '_':  // APC
      case '^':  // PM
      case 'X':  // SOS
        return readString(false);
      case kEscape:
        // Alt and a key that is an escape sequence itself ("ESC ESC [ A");
        // a third escape begins the next key.
        if (depth > 0) {
          putBack(c);
          return InputKind::key;
        }
        switch (const InputKind inner = readUnit(c, depth + 1)) {
          case InputKind::unfinished:
          case InputKind::terminalReport:  // no key sends a string
            return inner;
          default: return InputKind::key;
        }
      default:  // Alt and a key, which may be a character of several bytes
        if (isLeadOfSeveral(c)) readRestOfCharacter(c);
        return InputKind::key;
    }
  }
  switch (first) {
    case kC1Csi: return readControlSequence();
    case kC1Ss3: return readShiftedSequence();
    case kC1Osc:
    case kC1Dcs:
    case kC1Apc:
    case kC1Pm:
    case kC1Sos: return readString(true);
    default:
      if (isLeadOfSeveral(first)) readRestOfCharacter(first);
      return InputKind::key;
  }
}

// The further bytes of a UTF-8 character whose first byte is `first`; a
// byte that cannot continue it begins the next unit.
void InputReader::readRestOfCharacter(unsigned char first) {
  const int more = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : 1;
  unsigned char c;
  for (int i = 0; i < more && next(kSequenceRestTimeoutMs, c); ++i) {
    if (!isContinuation(c)) {
      putBack(c);
      return;
    }
  }
}

// A control sequence, after its CSI ("ESC [" or 0x9B): parameter bytes,
// intermediate bytes, a final byte; then what that sequence is.
InputKind InputReader::readControlSequence() {
  std::string parameters;
  unsigned char intermediate = 0;
  unsigned char c;
  for (std::size_t i = 0; i < kLongestSequence; ++i) {
    if (!next(kSequenceRestTimeoutMs, c)) return InputKind::unfinished;
    if (i == 0 && c == '[') {  // the Linux console's F1 to F5: "ESC [ [ A" to "ESC [ [ E"
      if (!next(kSequenceRestTimeoutMs, c)) return InputKind::unfinished;
      if (isFinal(c)) return InputKind::key;
      putBack(c);
      return InputKind::unfinished;
    }
    if (isParameter(c) && intermediate == 0) {
      if (parameters.size() < kParametersKept) parameters += static_cast<char>(c);
      continue;
    }
    if (isIntermediate(c)) {
      // rxvt's Shift and a function or editing key ends at its "$":
      // "ESC [ 23 $". (A mode report, "ESC [ 4 ; 1 $ y", goes on.)
      if (c == '$' && intermediate == 0 && isDigits(parameters)) return InputKind::key;
      intermediate = c;
      continue;
    }
    if (!isFinal(c)) {  // a byte no sequence holds: it begins the next unit
      putBack(c);
      return InputKind::unfinished;
    }
    const char marker = parameters.empty() ? 0 : parameters[0];
    if (intermediate == 0 && parameters.empty()) {
      if (c == 'M') return readX10Mouse();                // "ESC [ M b x y"
      if (c == 'I' || c == 'O') return InputKind::focus;  // focus in, out
    }
    if (intermediate == 0 && c == '~' && parameters == "200") return readPaste();
    if (intermediate == 0 && marker == '<' && (c == 'M' || c == 'm')) {
      // SGR: "ESC [ < b ; x ; y M", "m" for a release.
      int numbers[3];
      if (!numbersOf(std::string_view(parameters).substr(1), numbers, 3))
        return InputKind::terminalReport;
      return mouseKindOf(numbers[0], c == 'm');
    }
    // Private parameters ("?", ">", "=", "<") stand only in what terminals
    // answer, as does a mode report ("$ y").
    if (marker >= '<' && marker <= '?') return InputKind::terminalReport;
    if (intermediate == '$' && c == 'y') return InputKind::terminalReport;
    if (intermediate == 0 && c == 'M') {
      // urxvt's: "ESC [ b ; x ; y M", the button code plus 32.
      int numbers[3];
      if (numbersOf(parameters, numbers, 3)) {
        const int button = numbers[0] - 32;
        return mouseKindOf(button, (button & 3) == 3);
      }
    }
    if (intermediate == 0 && c == 'R') {
      int numbers[2];
      if (numbersOf(parameters, numbers, 2)) return InputKind::positionReport;
    }
    if (eventTypeOf(parameters) != 1) return InputKind::keyRelease;
    return InputKind::key;
  }
  return InputKind::unfinished;
}

// SS3 ("ESC O" or 0x8F) and the key it shifts, with parameters where a
// terminal sends a modifier with a keypad or function key: "ESC O 1 ; 2 P".
InputKind InputReader::readShiftedSequence() {
  unsigned char c;
  for (std::size_t i = 0; i < kParametersKept; ++i) {
    if (!next(kSequenceRestTimeoutMs, c)) return InputKind::unfinished;
    if (isParameter(c)) continue;
    if (isFinal(c)) return InputKind::key;
    putBack(c);
    return InputKind::unfinished;
  }
  return InputKind::unfinished;
}

// A string a terminal sends (OSC, DCS, APC, PM, SOS), up to its end: ST
// ("ESC \", or 0x9C after an 8-bit opening) or BEL. An escape that begins
// anything else ends the string before it.
InputKind InputReader::readString(bool eightBit) {
  unsigned char c;
  for (std::size_t i = 0; i < kLongestPaste; ++i) {
    if (!next(kSequenceRestTimeoutMs, c)) return InputKind::unfinished;
    if (c == kBell || (eightBit && c == kC1St)) return InputKind::terminalReport;
    if (c == kEscape) {
      unsigned char after;
      if (!next(kSequenceRestTimeoutMs, after)) return InputKind::unfinished;
      if (after == '\\') return InputKind::terminalReport;
      putBack(after);
      putBack(c);
      return InputKind::terminalReport;
    }
  }
  return InputKind::unfinished;
}

// A bracketed paste, after its opening "ESC [ 200 ~": everything up to the
// closing "ESC [ 201 ~" is one key press.
InputKind InputReader::readPaste() {
  static constexpr std::string_view kEnd = "\033[201~";
  std::size_t matched = 0;
  unsigned char c;
  for (std::size_t i = 0; i < kLongestPaste && next(kSequenceRestTimeoutMs, c); ++i) {
    matched = c == static_cast<unsigned char>(kEnd[matched]) ? matched + 1 : c == kEscape ? 1 : 0;
    if (matched == kEnd.size()) break;
    if (matched == 0) lastText_ = c;
  }
  return InputKind::paste;
}

// The X10 encoding of a mouse report, after "ESC [ M": three bytes, the
// button code and the column and row, each plus 32; with xterm's UTF-8
// encoding (mode 1005) a value past 95 is a character of two bytes.
InputKind InputReader::readX10Mouse() {
  int values[3];
  for (int& value : values) {
    unsigned char c;
    if (!next(kSequenceRestTimeoutMs, c)) return InputKind::unfinished;
    value = c;
    if (c >= 0xC2 && c <= 0xDF) {
      unsigned char low;
      if (next(kSequenceRestTimeoutMs, low)) {
        if (isContinuation(low))
          value = ((c & 0x1F) << 6) | (low & 0x3F);
        else
          putBack(low);
      }
    }
  }
  const int button = values[0] - 32;
  return mouseKindOf(button, (button & 3) == 3);
}

namespace {

// While a mouse button is held: motion reports (a drag), and anything else
// that is not a key, up to the button's release.
void readRestOfClick(InputReader& input, OpenQuestions& open) {
  InputUnit unit;
  while (input.read(kLongestClickMs, unit)) {
    switch (unit.kind) {
      case InputKind::mouseRelease: return;
      case InputKind::positionReport: open.position = false; break;
      case InputKind::mouseMotion:
      case InputKind::mousePress:  // another button as well
      case InputKind::mouseWheel:
      case InputKind::keyRelease:
      case InputKind::focus:
      case InputKind::terminalReport: break;
      default:  // a key instead: the click is over all the same
        return;
    }
  }
}

}  // namespace

bool readKeyPress(InputReader& input, OpenQuestions& open) {
  InputUnit unit;
  for (;;) {
    if (!input.read(-1, unit)) return false;
    switch (unit.kind) {
      case InputKind::positionReport:
        if (!open.position) return true;  // xterm's F3 with a modifier
        open.position = false;            // the late answer to the program's question
        break;
      case InputKind::terminalReport:
      case InputKind::focus:
      case InputKind::mouseMotion:
      case InputKind::mouseRelease:  // of a press before the wait
      case InputKind::keyRelease: break;
      case InputKind::mousePress: readRestOfClick(input, open); return true;
      default: return true;
    }
  }
}

bool dropWhatFollowsTheKey(InputReader& input, OpenQuestions& open,
                           const std::function<long()>& millisecondsSinceStart) {
  bool atLineStart = true;
  InputUnit unit;
  while (millisecondsSinceStart() < kLongestDrainMs) {
    if (!input.read(atLineStart ? kQuietAtLineStartMs : kQuietInLineMs, unit)) return true;
    switch (unit.kind) {
      case InputKind::key:
      case InputKind::paste:
      case InputKind::unfinished: atLineStart = unit.endsLine; break;
      case InputKind::positionReport:
        if (open.position) {
          open.position = false;
          break;
        }
        atLineStart = false;  // a key, to the shell
        break;
      default:  // reports, releases and the mouse do nothing to a line
        break;
    }
  }
  return false;
}

// The answers this program asks for, by what they say: the cursor shown or
// not (DECRPM for mode 25), its style (DECRQSS for DECSCUSR), or an answer
// that says the question is unknown.
namespace {

bool isAnswerToAQuestion(InputKind kind, const std::string& bytes, CursorAtStart* cursor) {
  if (kind != InputKind::terminalReport) return false;
  if (const int mode = cursorModeReport(bytes); mode >= 0) {
    if (cursor) cursor->hidden = mode == 2 || mode == 4;  // reset, or permanently reset
    return true;
  }
  if (cursorStyleReportAt(bytes, cursor ? &cursor->style : nullptr) == bytes.size()) return true;
  return bytes.rfind("\033P0$r", 0) == 0;  // a style question the terminal does not know
}

}  // namespace

bool readCursorAnswers(InputReader& input, CursorAtStart& cursor) {
  InputUnit unit;
  std::string bytes;
  while (input.read(-1, unit, &bytes)) {
    if (unit.kind == InputKind::positionReport &&
        cursorReportAt(bytes, &cursor.where) == bytes.size())
      return true;
    isAnswerToAQuestion(unit.kind, bytes, &cursor);
  }
  return false;
}

std::string keysWithoutAnswers(InputReader& input, OpenQuestions& open, std::size_t most) {
  std::string keys, bytes;
  InputUnit unit;
  while (keys.size() < most && input.read(open.position ? -1 : 0, unit, &bytes)) {
    if (unit.kind == InputKind::positionReport && open.position) {
      open.position = false;
      continue;
    }
    if (!isAnswerToAQuestion(unit.kind, bytes, nullptr)) keys += bytes;
  }
  return keys;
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
