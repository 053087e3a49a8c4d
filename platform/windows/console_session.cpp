// The Windows console: cells with attributes written through the console
// API, the window's rows 1 to R - 1 scrolled with ScrollConsoleScreenBuffer,
// the cursor hidden while the program writes, the keyboard read as console
// input events, and a control handler in place of break checking.
//
// A console attribute has the PC layout already (blue 1, green 2, red 4,
// bright 8; the background above), except bit 7, which the console takes
// as a bright background. The console API cannot blink. A console that
// takes virtual terminal sequences (Windows 10 and later) gets the blinking
// colours, foreground codes 16 to 31, as text with SGR sequences instead;
// elsewhere they show as their steady colours.
//
// Plain bytes written to standard output (the failure report, the key
// prompt) take the console's current text attribute: it is set to the
// colour of the run's last text before they go out, as on a terminal, and
// given back at the end.
#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console_session.h"
#include "platform/pc_colours.h"
#include "platform/termination.h"

namespace vexdrift::platform {

namespace {

constexpr DWORD kPauseMilliseconds = 250;
// After the key: input is dropped until it has been quiet this long, for
// at most kMostDiscardMilliseconds in all.
constexpr DWORD kQuietInputMilliseconds = 200;
constexpr ULONGLONG kMostDiscardMilliseconds = 2000;

WORD consoleAttribute(std::uint8_t attribute) { return static_cast<WORD>(attribute & 0x7F); }

// SGR for a blinking PC attribute: attributes off, blink (5), the
// foreground (30-37, or 90-97 when bright) and the background (40-47).
std::string blinkingSgr(std::uint8_t attribute) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  return "\x1b[0;5;" + std::to_string((foreground & 8 ? 90 : 30) + kAnsiOfPc[foreground & 7]) +
         ";" + std::to_string(40 + kAnsiOfPc[background]) + "m";
}

// Wine's console takes virtual terminal sequences, but counts their bytes
// as characters of the line and keeps their colours out of its cells (they
// are lost at the next scroll): there the console API alone is used.
bool underWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

class ConsoleDisplay : public Display {
 public:
  ConsoleDisplay(HANDLE out, const CONSOLE_SCREEN_BUFFER_INFO& info)
      : out_(out), window_(info.srWindow) {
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
    if ((attribute & 0x80) && virtualTerminal_) writeBlinking(row, column, text, attribute);
  }

  void blankRows(int first, int last, std::uint8_t attribute) override {
    touch();
    for (int row = first; row <= last; ++row) {
      DWORD done = 0;
      FillConsoleOutputCharacterA(out_, ' ', columns_, bufferCoord(row, 1), &done);
      FillConsoleOutputAttribute(out_, consoleAttribute(attribute), columns_, bufferCoord(row, 1),
                                 &done);
    }
  }

  void scrollUp(int first, int last, std::uint8_t attribute) override {
    touch();
    const SMALL_RECT moved = {window_.Left, static_cast<SHORT>(window_.Top + first), window_.Right,
                              static_cast<SHORT>(window_.Top + last - 1)};
    const SMALL_RECT kept = {window_.Left, static_cast<SHORT>(window_.Top + first - 1),
                             window_.Right, static_cast<SHORT>(window_.Top + last - 1)};
    CHAR_INFO blank{};
    blank.Char.AsciiChar = ' ';
    blank.Attributes = consoleAttribute(attribute);
    ScrollConsoleScreenBufferA(out_, &moved, &kept, bufferCoord(first, 1), &blank);
  }

  void moveCursor(CellPosition where, std::uint8_t attribute) override {
    if (!touched_) return;
    SetConsoleCursorPosition(out_, bufferCoord(where.row, where.column));
    SetConsoleTextAttribute(out_, consoleAttribute(attribute));
  }

  void restore() override {
    if (!touched_) return;
    SetConsoleTextAttribute(out_, savedAttribute_);
    if (virtualTerminal_) SetConsoleMode(out_, savedMode_);
    SetConsoleCursorInfo(out_, &savedCursor_);
    touched_ = false;
  }

 private:
  // The same cells once more, as text with SGR sequences, which the console
  // turns into blinking cells; "ESC [ 0 m" then puts the attributes back
  // off. A character in the window's last column is left as it is: written
  // as text it could wrap the line and scroll the window.
  void writeBlinking(int row, int column, std::string_view text, std::uint8_t attribute) {
    const std::size_t room = static_cast<std::size_t>(std::max(0, columns_ - column));
    text = text.substr(0, room);
    if (text.empty()) return;
    std::string characters;
    for (char c : text) characters += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    const std::string out = blinkingSgr(attribute) + characters + "\x1b[0m";
    SetConsoleCursorPosition(out_, bufferCoord(row, column));
    DWORD written = 0;
    WriteConsoleA(out_, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
  }

  // The first operation of the run hides the cursor; its shape, the text
  // attribute and the output mode are kept for the end. Virtual terminal
  // sequences are switched on where the console knows them.
  void touch() {
    if (touched_) return;
    touched_ = true;
    GetConsoleCursorInfo(out_, &savedCursor_);
    CONSOLE_CURSOR_INFO hidden = savedCursor_;
    hidden.bVisible = FALSE;
    SetConsoleCursorInfo(out_, &hidden);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(out_, &info)) savedAttribute_ = info.wAttributes;
    if (!underWine() && GetConsoleMode(out_, &savedMode_))
      virtualTerminal_ = SetConsoleMode(out_, savedMode_ | ENABLE_PROCESSED_OUTPUT |
                                                  ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  }

  COORD bufferCoord(int row, int column) const {
    return COORD{static_cast<SHORT>(window_.Left + column - 1),
                 static_cast<SHORT>(window_.Top + row - 1)};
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
  WORD savedAttribute_ = 0x07;
  DWORD savedMode_ = 0;
  bool virtualTerminal_ = false;
};

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// Whether a person can see the console and so press a key in it. A console
// made without a window (CREATE_NO_WINDOW, as service wrappers and door
// launchers start programs) has none; one whose window was started hidden
// (SW_HIDE, as script launchers start tasks unseen) is not shown; a
// scheduled task that runs whether or not its user is logged on runs on a
// window station nobody sees. A console window, and a terminal such as
// Windows Terminal or an ssh session, are seen.
bool consoleIsSeen() {
  const HWND window = GetConsoleWindow();
  if (!window) return false;
  // A console window that is not shown is not yet unseen: the console of a
  // terminal (a pseudo console, Wine's console in a Unix terminal) has a
  // window that never shows, while the terminal shows what it holds. One
  // that whoever started the run asked to hide is unseen.
  if (!IsWindowVisible(window)) {
    STARTUPINFOW start{};
    start.cb = sizeof start;
    GetStartupInfoW(&start);
    if ((start.dwFlags & STARTF_USESHOWWINDOW) != 0 && start.wShowWindow == SW_HIDE) return false;
  }
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  const HWINSTA station = GetProcessWindowStation();
  if (station && GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed))
    return (flags.dwFlags & WSF_VISIBLE) != 0;
  return true;
}

// The interrupt keys do nothing while the run lasts. A console that closes
// (or a logoff, a shutdown) ends the process here: after a file step under
// way and before any other, with its cursor given back, and with a status
// that says what happened: 0 once the deployment is in the file, else the
// status Windows gives a process ended by its console.
Display* displayForHandler = nullptr;
BOOL WINAPI onControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  const bool success = terminationIsSuccess();
  if (displayForHandler) displayForHandler->restore();
  // Not ExitProcess: the main thread may hold a lock of the C runtime
  // that the exit's clean-up would wait for.
  TerminateProcess(GetCurrentProcess(), success ? 0 : STATUS_CONTROL_C_EXIT);
  return TRUE;
}

HANDLE consoleOutput = INVALID_HANDLE_VALUE;  // CONOUT$, opened when standard output is redirected
bool handlerInstalled = false;

}  // namespace

ConsoleSession::ConsoleSession() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  outputIsConsole_ = isConsole(out);
  // Keys are awaited only where someone can press them.
  inputIsConsole_ = isConsole(GetStdHandle(STD_INPUT_HANDLE)) && consoleIsSeen();

  HANDLE display = out;
  if (!outputIsConsole_) {
    // Standard output is redirected: the console, if there is one, is
    // still cleared.
    consoleOutput =
        CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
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

bool ConsoleSession::keyCanBeAwaited() const { return inputIsConsole_; }

void ConsoleSession::pauseBriefly() { Sleep(kPauseMilliseconds); }

void ConsoleSession::discardTypedKeys() { FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE)); }

void ConsoleSession::waitForKey() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  GetConsoleMode(in, &mode);
  // Ctrl-C arrives as a key, not as a signal, while the program waits.
  SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT |
                                                ENABLE_ECHO_INPUT));
  for (;;) {
    INPUT_RECORD record{};
    DWORD read = 0;
    if (!ReadConsoleInputA(in, &record, 1, &read) || read == 0) break;
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    const WORD key = record.Event.KeyEvent.wVirtualKeyCode;
    if (key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_CAPITAL) continue;
    break;
  }
  // What keeps arriving with the key (the rest of a paste) is dropped until
  // the input has been quiet for a moment, so none of it reaches the shell.
  const ULONGLONG start = GetTickCount64();
  do FlushConsoleInputBuffer(in);
  while (GetTickCount64() - start < kMostDiscardMilliseconds &&
         WaitForSingleObject(in, kQuietInputMilliseconds) == WAIT_OBJECT_0);
  FlushConsoleInputBuffer(in);
  SetConsoleMode(in, mode);
}

void ConsoleSession::restoreBreakChecking() {
  holdTerminationIfWritten();
  if (!handlerInstalled) return;
  SetConsoleCtrlHandler(onControl, FALSE);
  handlerInstalled = false;
}

}  // namespace vexdrift::platform
