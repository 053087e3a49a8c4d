// Terminal control through terminfo.
//
// Capabilities used (terminfo names):
//   clear        clear the whole screen, cursor home
//   cup r c      move the cursor to row r, column c (0-based)
//   csr t b      scroll region: rows t to b; the bottom row stays outside it
//   ind          scroll the region up one line when the cursor is on its last row
//   el           blank from the cursor to the end of the line
//   sgr0         all attributes off
//   setaf n      foreground colour n (ANSI order: 0 black, 1 red, 2 green,
//                3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white; 8-15 bright)
//   setab n      background colour n
//   bold         bright foreground on terminals of only 8 colours
//   blink        blinking text
//   civis/cnorm  hide the cursor / show it normally; where cnorm holds the
//                plain "show" (ESC [ ? 25 h, DECTCEM), only that is sent, as
//                the rest of cnorm changes the cursor's style (xterm's
//                ESC [ ? 12 l stops it blinking, the Linux console's
//                ESC [ ? 0 c resets its shape)
//   sc/rc        save and restore the cursor position (around csr, which homes it)
//   u7           ask where the cursor is; answered as "ESC [ row ; column R"
//   Ss n         the cursor style (DECSCUSR): 1 blinking block, 2 steady
//                block, 3 and 4 underline, 5 and 6 bar, 0 the default; a
//                description that has it is of the xterm family
// and two questions that terminfo has no name for, sent before u7 to the
// xterm family only (others may show a question they do not know):
//   ESC [ ? 25 $ p   DECRQM: is the cursor shown (mode 25)? Answered as
//                    "ESC [ ? 25 ; n $ y", n = 1 shown, 2 hidden
//   ESC P $ q SP q ESC \   DECRQSS: which cursor style? Answered as
//                    "ESC P 1 $ r n SP q ESC \", n as for Ss
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/pc_colours.h"
#include "platform/posix/terminal/terminal_display.h"
#include "platform/posix/terminal/terminfo.h"
#include "platform/posix/write_all.h"

namespace vexdrift::platform {

namespace {

// For the signal handlers, made before any signal can need them and never
// changed while the terminal is touched: what gives the terminal back
// (attributes off and cursor shown, around a scroll region that each window
// height needs of its own), and what a stopped run needs again when it goes
// on (the cursor hidden, the bottom row outside the scroll region).
std::string emergencyBefore, emergencyAfter;
// The scroll region of the whole window, for a height known only then: the
// terminal's csr made once for a marker height, its digits replaced by the
// window's height (checked against csr itself for the heights it is used
// for); or, for a csr that does not write the height as plain digits, one
// region made ahead for every height up to kLargestKnownHeight.
std::string regionBeforeHeight, regionAfterHeight;
bool regionByTemplate = false;
std::vector<std::string> fullRegionOfHeight;  // index: rows of the window
std::string resumeBytes;
volatile bool touchedFlag = false;
constexpr char kCursorShownQuestion[] = "\033[?25$p";
constexpr char kCursorStyleQuestion[] = "\033P$q q\033\\";
constexpr std::string_view kPlainShow = "\033[?25h";

// Windows this tall and taller share the last scroll region made.
constexpr int kLargestKnownHeight = 512;
constexpr int kMarkerHeight = 98765;

// `number` in decimal, into `out` (at least 11 bytes); its length. Safe in a
// signal handler.
std::size_t decimal(int number, char* out) {
  char digits[11];
  std::size_t n = 0;
  do digits[n++] = static_cast<char>('0' + number % 10);
  while ((number /= 10) > 0 && n < sizeof digits);
  for (std::size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  return n;
}

std::string regionFromTemplate(int height) {
  char digits[11];
  return regionBeforeHeight + std::string(digits, decimal(height, digits)) + regionAfterHeight;
}

const char* capability(const char* name) { return terminfo::string(name); }
void append(std::string& out, const char* sequence) { terminfo::append(out, sequence); }
const char* tiparm(const char* capability, int first, int second) {
  return terminfo::format(capability, first, second);
}

class TerminfoDisplay : public Display {
 public:
  TerminfoDisplay(int fd, int rows, int columns, CursorAtStart start)
      : fd_(fd), rows_(rows), columns_(columns), start_(start.where), hiddenAtStart_(start.hidden) {
    clear_ = capability("clear");
    cup_ = capability("cup");
    csr_ = capability("csr");
    ind_ = capability("ind");
    el_ = capability("el");
    sgr0_ = capability("sgr0");
    setaf_ = capability("setaf");
    setab_ = capability("setab");
    bold_ = capability("bold");
    blink_ = capability("blink");
    civis_ = capability("civis");
    cnorm_ = capability("cnorm");
    sc_ = capability("sc");
    rc_ = capability("rc");
    colors_ = terminfo::number("colors");
    emergencyBefore.clear();
    emergencyAfter.clear();
    append(emergencyBefore, sgr0_);
    fullRegionOfHeight.assign(1, std::string());
    regionByTemplate = false;
    if (csr_) {
      append(emergencyBefore, sc_);
      makeRegionTemplate();
      if (!regionByTemplate)
        for (int height = 1; height <= kLargestKnownHeight; ++height)
          fullRegionOfHeight.push_back(tiparm(csr_, 0, height - 1));
      append(emergencyAfter, rc_);
    }
    // The cursor as it was: shown, unless the terminal said it was hidden
    // before the run, and of the style it said it had; a style it did not
    // tell is not touched.
    if (hiddenAtStart_) {
      append(showCursor_, civis_);
    } else if (cnorm_ && std::string_view(cnorm_).find(kPlainShow) != std::string_view::npos) {
      showCursor_ = kPlainShow;
    } else {
      append(showCursor_, cnorm_);
    }
    const char* style = capability("Ss");
    if (style && start.style >= 0) append(showCursor_, tiparm(style, start.style, 0));
    emergencyAfter += showCursor_;
    // csr homes the cursor: the cursor saved around it stays where the
    // shell left it while the run was stopped.
    resumeBytes.clear();
    append(resumeBytes, civis_);
    if (csr_ && areaBottom_ > 1) {
      append(resumeBytes, sc_);
      append(resumeBytes, tiparm(csr_, 0, areaBottom_ - 1));
      append(resumeBytes, rc_);
    }
  }

  int rows() const override { return rows_; }
  int columns() const override { return columns_; }
  CellPosition cursorAtStart() const override { return start_; }

  void putText(int row, int column, std::string_view text, std::uint8_t attribute) override {
    std::string& out = pending_;
    touch(out);
    moveTo(out, {row, column});
    setAttribute(out, attribute);
    for (char c : text) out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    cursor_ = {row, column + static_cast<int>(text.size())};
    if (cursor_.column > columns_) cursorKnown_ = false;  // the terminal holds a pending wrap
  }

  void blankRows(int first, int last, std::uint8_t attribute) override {
    std::string& out = pending_;
    touch(out);
    setAttribute(out, attribute);
    last = std::min(last, rows_);  // a window of one row has no bottom row of its own
    if (first == 1 && last == rows_ && clear_) {
      append(out, clear_);
      cursor_ = {1, 1};
      cursorKnown_ = true;
    } else {
      for (int r = first; r <= last; ++r) {
        moveTo(out, {r, 1});
        if (el_)
          append(out, el_);
        else
          out += std::string(columns_ - (r == rows_ ? 1 : 0), ' ');
        cursorKnown_ = false;
      }
    }
  }

  void scrollUp(int first, int last, std::uint8_t attribute) override {
    std::string& out = pending_;
    touch(out);
    setAttribute(out, attribute);
    if (first == last) {
      // A region of one row is refused by terminals of the VT100 family:
      // scrolling one row is blanking it.
      moveTo(out, {last, 1});
      if (el_)
        append(out, el_);
      else
        out += std::string(columns_ - 1, ' ');
      cursorKnown_ = false;
      return;
    }
    if (first != regionTop_ || last != regionBottom_) setRegion(out, first, last);
    moveTo(out, {last, 1});
    if (ind_)
      append(out, ind_);
    else
      out += '\n';
    cursor_ = {last, 1};
  }

  void moveCursor(CellPosition where, std::uint8_t attribute) override {
    if (!touched_) return;
    moveTo(pending_, where);
    setAttribute(pending_, attribute);
  }

  void show() override {
    if (pending_.empty()) return;
    writeAll(fd_, pending_);
    pending_.clear();
  }

  void restore() override {
    if (!touched_) return;
    pending_ += restoreBytes();
    show();
    touched_ = false;
    touchedFlag = false;
  }

 private:
  void makeRegionTemplate() {
    const std::string marked = tiparm(csr_, 0, kMarkerHeight - 1);
    char digits[11];
    const std::string marker(digits, decimal(kMarkerHeight, digits));
    const std::size_t at = marked.find(marker);
    if (at == std::string::npos) return;
    regionBeforeHeight = marked.substr(0, at);
    regionAfterHeight = marked.substr(at + marker.size());
    for (int height : {1, 2, 9, 10, 99, 100, rows_, kLargestKnownHeight, 9999})
      if (regionFromTemplate(height) != tiparm(csr_, 0, height - 1)) return;
    regionByTemplate = true;
  }

  // The first operation of the run hides the cursor and sets the scroll
  // region to every row but the bottom one.
  void touch(std::string& out) {
    if (touched_) return;
    touched_ = true;
    touchedFlag = true;
    append(out, civis_);
    setRegion(out, 1, areaBottom_);
  }

  void setRegion(std::string& out, int top, int bottom) {
    regionTop_ = top;
    regionBottom_ = bottom;
    if (!csr_ || top >= bottom) return;  // one row: no region (see scrollUp)
    append(out, tiparm(csr_, top - 1, bottom - 1));
    cursorKnown_ = false;  // csr homes the cursor on most terminals
  }

  void moveTo(std::string& out, CellPosition where) {
    if (cursorKnown_ && cursor_.row == where.row && cursor_.column == where.column) return;
    append(out, tiparm(cup_, where.row - 1, where.column - 1));
    cursor_ = where;
    cursorKnown_ = true;
  }

  void setAttribute(std::string& out, std::uint8_t attribute) {
    if (attributeKnown_ && attribute == attribute_) return;
    attribute_ = attribute;
    attributeKnown_ = true;
    append(out, sgr0_);
    const int foreground = attribute & 0x0F;
    if (attribute & 0x80) append(out, blink_);
    if (setaf_) {
      if (colors_ >= 16) {
        append(out, tiparm(setaf_, kAnsiOfPc[foreground & 7] + (foreground & 8), 0));
      } else {
        if (foreground & 8) append(out, bold_);
        append(out, tiparm(setaf_, kAnsiOfPc[foreground & 7], 0));
      }
    }
    if (setab_) append(out, tiparm(setab_, kAnsiOfPc[(attribute >> 4) & 7], 0));
  }

  // Attributes off, the whole window as scroll region, the cursor where it
  // stands and visible. The window may have changed its size since the
  // start: the region fits it as it is now.
  std::string restoreBytes() const {
    int rows = rows_, columns = columns_;
    windowSizeOf(fd_, rows, columns);
    std::string out;
    append(out, sgr0_);
    if (csr_) {
      append(out, sc_);
      append(out, tiparm(csr_, 0, rows - 1));
      append(out, rc_);
    }
    out += showCursor_;
    return out;
  }

  int fd_, rows_, columns_;
  int areaBottom_ = std::max(1, rows_ - 1);  // the rows that scroll: all but the bottom one
  CellPosition start_;
  bool hiddenAtStart_;
  std::string showCursor_;
  const char *clear_, *cup_, *csr_, *ind_, *el_, *sgr0_, *setaf_, *setab_, *bold_, *blink_, *civis_,
      *cnorm_, *sc_, *rc_;
  int colors_;
  bool touched_ = false;
  CellPosition cursor_{1, 1};
  bool cursorKnown_ = false;
  std::uint8_t attribute_ = 0;
  bool attributeKnown_ = false;
  int regionTop_ = 0, regionBottom_ = 0;
  std::string pending_;  // drawn, not yet shown
};

}  // namespace

void windowSizeOf(int fd, int& rows, int& columns) {
  winsize size{};
  if (fd >= 0 && ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows = size.ws_row;
    columns = size.ws_col;
  }
}

std::unique_ptr<Display> openTerminalDisplay(int fd, int rows, int columns,
                                             const CursorFinder& findCursor) {
  if (!terminfo::setUp(fd)) return nullptr;
  if (capability("cup") == nullptr) return nullptr;
  const char* position = capability("u7");
  if (!position)
    return std::make_unique<TerminfoDisplay>(fd, rows, columns, CursorAtStart{{rows, 1}});
  // A terminal whose description sets the cursor style (Ss, DECSCUSR) is
  // of the xterm family, which answers the mode and style questions; the
  // others may show a question they do not know, and are asked none.
  std::string questions;
  if (capability("Ss")) questions = std::string(kCursorShownQuestion) + kCursorStyleQuestion;
  questions += position;
  return std::make_unique<TerminfoDisplay>(fd, rows, columns, findCursor(questions));
}

namespace {

// The terminal of a run whose report goes to a file or a pipe: the screen is
// cleared there, and nothing else of the terminal changes (the cursor's
// visibility, the attributes, the scroll region), so the terminal is left
// as the person had it, a hidden cursor included.
class ScreenClearer : public Display {
 public:
  ScreenClearer(int fd, int rows, int columns, const char* clear)
      : fd_(fd), rows_(rows), columns_(columns), clear_(clear) {}

  int rows() const override { return rows_; }
  int columns() const override { return columns_; }
  CellPosition cursorAtStart() const override { return {rows_, 1}; }
  void putText(int, int, std::string_view, std::uint8_t) override {}
  // The clear goes out at once: it is all this display ever writes.
  void blankRows(int first, int last, std::uint8_t) override {
    if (first != 1 || last < rows_) return;
    std::string out;
    append(out, clear_);  // with the terminal's padding, as terminfo gives it
    writeAll(fd_, out);
  }
  void scrollUp(int, int, std::uint8_t) override {}
  void moveCursor(CellPosition, std::uint8_t) override {}
  void restore() override {}

 private:
  int fd_, rows_, columns_;
  const char* clear_;
};

}  // namespace

std::unique_ptr<Display> openScreenClearer(int fd, int rows, int columns) {
  if (!terminfo::setUp(fd)) return nullptr;
  const char* clear = capability("clear");
  if (capability("cup") == nullptr || clear == nullptr) return nullptr;
  return std::make_unique<ScreenClearer>(fd, rows, columns, clear);
}

namespace {
void writeBytes(int fd, const std::string& bytes) {
  [[maybe_unused]] ssize_t n = ::write(fd, bytes.data(), bytes.size());
}
}  // namespace

void writeEmergencyRestore(int fd) {
  if (!touchedFlag) return;
  writeBytes(fd, emergencyBefore);
  if (regionByTemplate) {
    int rows = 1, columns = 1;
    windowSizeOf(fd, rows, columns);  // one ioctl: safe in a signal handler
    // One write, made in a buffer of the handler's own.
    char region[128];
    std::size_t length = 0;
    if (regionBeforeHeight.size() + 11 + regionAfterHeight.size() <= sizeof region) {
      for (char c : regionBeforeHeight) region[length++] = c;
      length += decimal(std::min(rows, 9999), region + length);
      for (char c : regionAfterHeight) region[length++] = c;
      [[maybe_unused]] ssize_t n = ::write(fd, region, length);
    }
  } else if (fullRegionOfHeight.size() > 1) {
    int rows = 1, columns = 1;
    windowSizeOf(fd, rows, columns);  // one ioctl: safe in a signal handler
    if (rows >= static_cast<int>(fullRegionOfHeight.size()))
      rows = static_cast<int>(fullRegionOfHeight.size()) - 1;
    writeBytes(fd, fullRegionOfHeight[static_cast<std::size_t>(rows)]);
  }
  writeBytes(fd, emergencyAfter);
}

void writeResume(int fd) {
  if (touchedFlag) writeBytes(fd, resumeBytes);
}

}  // namespace vexdrift::platform
