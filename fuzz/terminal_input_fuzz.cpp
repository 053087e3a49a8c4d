// Feeds arbitrary bytes as what a terminal sends: read as units of input,
// one after another, until the bytes end; and looked at, from every
// position, as the answers to the program's questions (cursor position,
// cursor shown, cursor style). Every unit must take at least one byte and
// never read past the end; no unit may end inside a sequence the
// terminal's grammar says goes on (a control sequence before its final
// byte, a string before its end); where a unit ends must not depend on the
// bytes after it; every answer must lie within the bytes and say something
// in range. Anything else (a crash, a sanitizer report, a trap) is a
// finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/posix/terminal/terminal_input.h"

namespace {

using namespace vexdrift::platform;

// The bytes in order, with no waiting: a byte that is not there is a
// time-out.
class Bytes : public ByteSource {
 public:
  explicit Bytes(std::string_view bytes) : bytes_(bytes) {}
  bool next(int, char& c) override {
    if (at_ >= bytes_.size()) return false;
    c = bytes_[at_++];
    return true;
  }
  std::size_t at() const { return at_; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

void check(bool holds) {
  if (!holds) std::abort();
}

bool isFinalByte(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

// What the grammar says of a complete unit, checked apart from the reader:
// a control sequence ends at a final byte (or rxvt's "$"), past its
// parameter and intermediate bytes; a string ends at BEL or ST, or where
// an escape breaks it off.
void checkGrammar(std::string_view unit, InputKind kind, std::string_view after) {
  if (kind == InputKind::unfinished || kind == InputKind::paste) return;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(unit[i]); };
  const std::size_t last = unit.size() - 1;
  std::size_t body = std::string_view::npos;  // where a control sequence's bytes begin
  if (unit.size() >= 2 && byte(0) == 0x1B && byte(1) == '[') body = 2;
  if (byte(0) == 0x9B) body = 1;
  if (body != std::string_view::npos) {
    check(unit.size() > body);
    if (byte(body) == '[') return;  // the Linux console's "ESC [ [ A"
    std::size_t i = body;
    while (i < unit.size() && byte(i) >= 0x30 && byte(i) <= 0x3F) ++i;
    while (i < unit.size() && byte(i) >= 0x20 && byte(i) <= 0x2F) ++i;
    check(i == last || (i == last + 1 && byte(last) == '$') ||
          (i < unit.size() && byte(i) == 'M' && i == body));  // X10 mouse: three bytes follow
    if (i == last) check(isFinalByte(byte(last)));
    return;
  }
  const bool opensString = (unit.size() >= 2 && byte(0) == 0x1B &&
                            std::string_view("]P_^X").find(unit[1]) != std::string_view::npos) ||
                           byte(0) == 0x9D || byte(0) == 0x90 || byte(0) == 0x9F ||
                           byte(0) == 0x9E || byte(0) == 0x98;
  if (opensString) {
    check(kind == InputKind::terminalReport);
    const bool ended = byte(last) == 0x07 || byte(last) == 0x9C ||
                       (unit.size() >= 2 && byte(last - 1) == 0x1B && byte(last) == '\\');
    // Or broken off where an escape begins something else, which is the
    // next unit's.
    check(ended || (after.size() >= 2 && after[0] == '\033' && after[1] != '\\'));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  Bytes source(bytes);
  InputReader input(source);
  InputUnit unit;
  std::size_t at = 0;
  while (input.read(0, unit)) {
    check(unit.length >= 1 && at + unit.length <= bytes.size());
    const std::string_view read = bytes.substr(at, unit.length);
    checkGrammar(read, unit.kind, bytes.substr(at + unit.length));
    // The same bytes alone are the same unit.
    if (unit.kind != InputKind::terminalReport) {
      Bytes alone(read);
      InputReader again(alone);
      InputUnit same;
      check(again.read(0, same) && same.kind == unit.kind && same.length == unit.length);
    }
    at += unit.length;
  }
  check(at == bytes.size());  // consumed as whole units

  // The answers at start, read as the program reads them.
  {
    Bytes answers(bytes);
    InputReader answerInput(answers);
    CursorAtStart cursor{{-1, -1}};
    if (readCursorAnswers(answerInput, cursor))
      check(cursor.where.row >= 0 && cursor.where.row <= 99999 && cursor.where.column >= 0 &&
            cursor.where.column <= 99999);
    check(cursor.style >= -1 && cursor.style <= 6);
  }
  // The input at the end of a run: what is given back is what came, less
  // whole answers, in order.
  {
    Bytes waiting(bytes);
    InputReader waitingInput(waiting);
    OpenQuestions open{true};
    const std::string keys = keysWithoutAnswers(waitingInput, open, 4096);
    std::size_t from = 0;
    for (const char c : keys) {
      from = bytes.find(c, from);
      check(from != std::string_view::npos);
      ++from;
    }
  }

  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::string_view rest = bytes.substr(i);
    CellPosition where{-1, -1};
    const std::size_t report = cursorReportAt(rest, &where);
    check(report <= rest.size());
    if (report > 0)
      check(where.row >= 0 && where.row <= 99999 && where.column >= 0 && where.column <= 99999);
    if (rest.size() >= kModeReportLength) {
      const int mode = cursorModeReport(rest.substr(0, kModeReportLength));
      check(mode >= -1 && mode <= 4);
    }
    int style = -1;
    const std::size_t styleReport = cursorStyleReportAt(rest, &style);
    check(styleReport <= rest.size());
    if (styleReport > 0) check(style >= 0 && style <= 6);
  }
  return 0;
}
