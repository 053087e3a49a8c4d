// The Windows console: cells with attributes written through the console
// API, the window's rows 1 to R - 1 scrolled with ScrollConsoleScreenBuffer,
// the cursor hidden while the program writes, the keyboard read as console
// input events, and a control handler in place of break checking.
//
// A console attribute has the PC layout already (blue 1, green 2, red 4,
// bright 8; the background above), except bit 7, which the console takes
// as a bright background. The console API cannot blink, so foreground codes
// 16 to 31 show as their steady colours there.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/console_session.h"

namespace vexdrift::platform {

namespace {

constexpr DWORD kPauseMilliseconds = 250;

WORD consoleAttribute(std::uint8_t attribute) { return static_cast<WORD>(attribute & 0x7F); }

class ConsoleDisplay : public Display {
 public:
  ConsoleDisplay(HANDLE out, const CONSOLE_SCREEN_BUFFER_INFO& info) : out_(out), window_(info.srWindow) {
    rows_ = window_.Bottom - window_.Top + 1;
    columns_ = window_.Right - window_.Left + 1;
    start_ = {std::clamp(info.dwCursorPosition.Y - window_.Top + 1, 1, rows_),
              std::clamp(info.dwCursorPosition.X - window_.Left + 1, 1, columns_)};
  }

  int rows() const override { return rows_; }
  int columns() const override { return columns_; }
  CellPosition cursorAtStart() const override { return start_; }

  void putText(int row, int column, std::string_view text, std::uint8_t attribute) override {
    touch();
    // Characters and attributes together, in one call.
    std::vector<CHAR_INFO> cells(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      cells[i].Char.AsciiChar = static_cast<unsigned char>(text[i]) < 0x20 ? ' ' : text[i];
      cells[i].Attributes = consoleAttribute(attribute);
    }
    SMALL_RECT area = cellsAt(row, column, static_cast<int>(text.size()));
    WriteConsoleOutputA(out_, cells.data(), COORD{static_cast<SHORT>(text.size()), 1}, COORD{0, 0},
                        &area);
  }

  void blankRows(int first, int last, std::uint8_t attribute) override {
    touch();
    for (int row = first; row <= last; ++row) {
      DWORD done = 0;
      FillConsoleOutputCharacterA(out_, ' ', columns_, bufferCoord(row, 1), &done);
      FillConsoleOutputAttribute(out_, consoleAttribute(attribute), columns_, bufferCoord(row, 1), &done);
    }
  }

  void scrollUp(int first, int last, std::uint8_t attribute) override {
    touch();
    const SMALL_RECT moved = {window_.Left, static_cast<SHORT>(window_.Top + first),
                              window_.Right, static_cast<SHORT>(window_.Top + last - 1)};
    const SMALL_RECT kept = {window_.Left, static_cast<SHORT>(window_.Top + first - 1),
                             window_.Right, static_cast<SHORT>(window_.Top + last - 1)};
    CHAR_INFO blank{};
    blank.Char.AsciiChar = ' ';
    blank.Attributes = consoleAttribute(attribute);
    ScrollConsoleScreenBufferA(out_, &moved, &kept, bufferCoord(first, 1), &blank);
  }

  void moveCursor(CellPosition where) override {
    if (touched_) SetConsoleCursorPosition(out_, bufferCoord(where.row, where.column));
  }

  void restore() override {
    if (!touched_) return;
    SetConsoleCursorInfo(out_, &savedCursor_);
    touched_ = false;
  }

 private:
  // The first operation of the run hides the cursor; its shape is kept.
  void touch() {
    if (touched_) return;
    touched_ = true;
    GetConsoleCursorInfo(out_, &savedCursor_);
    CONSOLE_CURSOR_INFO hidden = savedCursor_;
    hidden.bVisible = FALSE;
    SetConsoleCursorInfo(out_, &hidden);
  }

  COORD bufferCoord(int row, int column) const {
    return COORD{static_cast<SHORT>(window_.Left + column - 1), static_cast<SHORT>(window_.Top + row - 1)};
  }
  SMALL_RECT cellsAt(int row, int column, int count) const {
    const COORD from = bufferCoord(row, column);
    return SMALL_RECT{from.X, from.Y, static_cast<SHORT>(from.X + count - 1), from.Y};
  }

  HANDLE out_;
  SMALL_RECT window_;
  int rows_ = 25, columns_ = 80;
  CellPosition start_{1, 1};
  bool touched_ = false;
  CONSOLE_CURSOR_INFO savedCursor_{25, TRUE};
};

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// The interrupt keys do nothing while the run lasts. A console that closes
// ends the process; its cursor is given back first.
Display* displayForHandler = nullptr;
BOOL WINAPI onControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  if (displayForHandler) displayForHandler->restore();
  return FALSE;
}

HANDLE consoleOutput = INVALID_HANDLE_VALUE;  // CONOUT$, opened when standard output is redirected
bool handlerInstalled = false;

}  // namespace

ConsoleSession::ConsoleSession() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  outputIsConsole_ = isConsole(out);
  inputIsConsole_ = isConsole(GetStdHandle(STD_INPUT_HANDLE));

  HANDLE display = out;
  if (!outputIsConsole_) {
    // Standard output is redirected: the console, if there is one, is
    // still cleared.
    consoleOutput = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    display = consoleOutput;
  }
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (display != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(display, &info))
    display_ = std::make_unique<ConsoleDisplay>(display, info);
  else
    display_ = openNoDisplay(25, 80);

  displayForHandler = display_.get();
  handlerInstalled = SetConsoleCtrlHandler(onControl, TRUE) != 0;
}

ConsoleSession::~ConsoleSession() {
  display_->restore();
  restoreBreakChecking();
  displayForHandler = nullptr;
  if (consoleOutput != INVALID_HANDLE_VALUE) CloseHandle(consoleOutput);
  consoleOutput = INVALID_HANDLE_VALUE;
}

void ConsoleSession::pauseBriefly() { Sleep(kPauseMilliseconds); }

void ConsoleSession::discardTypedKeys() { FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE)); }

void ConsoleSession::waitForKey() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  GetConsoleMode(in, &mode);
  // Ctrl-C arrives as a key, not as a signal, while the program waits.
  SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
  for (;;) {
    INPUT_RECORD record{};
    DWORD read = 0;
    if (!ReadConsoleInputA(in, &record, 1, &read) || read == 0) break;
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    const WORD key = record.Event.KeyEvent.wVirtualKeyCode;
    if (key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_CAPITAL) continue;
    break;
  }
  SetConsoleMode(in, mode);
}

void ConsoleSession::restoreBreakChecking() {
  if (!handlerInstalled) return;
  SetConsoleCtrlHandler(onControl, FALSE);
  handlerInstalled = false;
}

}  // namespace vexdrift::platform
