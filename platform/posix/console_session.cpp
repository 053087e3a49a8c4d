// The terminal around one run, on POSIX systems.
//
// While the run lasts, the terminal's line settings have echo and line
// editing off, so keys typed meanwhile stay in the input, unseen, for the
// key wait to discard or for the shell to read after the run. The
// interrupt, quit and suspend keys do nothing. Every end gives the settings
// back: the end procedure, SIGTERM and SIGHUP; a run stopped from outside
// (SIGSTOP) takes its settings and display state again on SIGCONT.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/console_session.h"
#include "platform/posix/terminal_display.h"
#include "platform/termination.h"

namespace vexdrift::platform {

namespace {

// How long the terminal has to answer the cursor-position question. A
// terminal that does not answer in time is taken to have its cursor on the
// bottom row: the run then scrolls once before it writes, so it never writes
// over what is on the screen.
constexpr int kCursorReportTimeoutMs = 300;
// The pause between the key prompt and discarding typed-ahead keys.
constexpr long kPauseNanoseconds = 250'000'000;
// After the first byte of a key, how long the rest of its bytes may take.
constexpr int kKeyRestTimeoutMs = 50;

constexpr char kEscape = '\033';

// Saved at start for the restore at the end and for the signal handlers.
int settingsFd = -1;  // the terminal whose line settings the run changes
termios savedSettings{}, runSettings{}, keySettings{};
bool settingsSaved = false, settingsChanged = false;
// The settings in force now: the run's, or the key wait's.
const termios* volatile activeSettings = &runSettings;
struct sigaction savedInterrupt {}, savedQuit {}, savedSuspend {}, savedTerminate {}, savedHangup {},
    savedPipe {}, savedContinue {};
bool breakCheckingOff = false;
int displayFd = -1;

// SIGTERM or SIGHUP: give the terminal back, then die of the same signal;
// once the deployment is in the file, end with the status of a success.
void endBySignal(int signal) {
  if (displayFd >= 0) writeEmergencyRestore(displayFd);
  if (settingsSaved) tcsetattr(settingsFd, TCSANOW, &savedSettings);
  if (terminationIsSuccess()) _exit(0);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// SIGCONT after a stop from outside: the shell had the terminal meanwhile.
void goOn(int) {
  const int saved = errno;
  if (settingsChanged) tcsetattr(settingsFd, TCSANOW, activeSettings);
  if (displayFd >= 0) writeResume(displayFd);
  errno = saved;
}

bool inForeground(int fd) { return tcgetpgrp(fd) == getpgrp(); }

long millisecondsSince(const timespec& start) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1'000'000;
}

// One byte from `fd` within `timeoutMs`; false when none comes.
bool readByte(int fd, int timeoutMs, char& c) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    return n == 1;
  }
}

// A cursor position report, "ESC [ row ; column R", at the start of
// `bytes`: its length, or 0 when none stands there.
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

// Asks the terminal on `fd` where its cursor is (`question`). Bytes that
// are not the answer (keys typed before the program started) are read and
// dropped. The line settings are the run's already: no echo, no line mode.
bool askCursorPosition(int fd, const char* question, CellPosition& where) {
  const std::size_t length = std::strlen(question);
  if (::write(fd, question, length) != static_cast<ssize_t>(length)) return false;
  std::string reply;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    const long left = kCursorReportTimeoutMs - millisecondsSince(start);
    char c;
    if (left <= 0 || !readByte(fd, static_cast<int>(left), c)) return false;
    if (c == kEscape) reply.clear();  // an answer starts here, if any does
    reply += c;
    if (cursorReportAt(reply, &where) == reply.size()) return true;
    if (reply.size() > 16) reply.clear();
  }
}

// After a question that was not answered in time, the answer may still
// come while the run goes on: read what is waiting at the end and drop the
// answers in it. What else is there (keys typed during the run) cannot be
// put back where the system refuses to, and is dropped with them.
void dropLateAnswers(int fd) {
  std::string waiting;
  char c;
  while (waiting.size() < 4096 && readByte(fd, 0, c)) waiting += c;
  for (std::size_t i = 0; i < waiting.size();) {
    const std::size_t answer = cursorReportAt(std::string_view(waiting).substr(i), nullptr);
    if (answer > 0) {
      i += answer;
      continue;
    }
    if (ioctl(fd, TIOCSTI, &waiting[i]) != 0) break;
    ++i;
  }
}

// The rest of a key whose first byte was `first`: an escape sequence (a
// function or cursor key) or the further bytes of a UTF-8 character, as far
// as they arrive with it.
void readRestOfKey(int fd, unsigned char first) {
  char c;
  if (first == kEscape) {
    if (!readByte(fd, kKeyRestTimeoutMs, c)) return;  // the Escape key itself
    if (c == 'O') {                                   // SS3: one more byte
      readByte(fd, kKeyRestTimeoutMs, c);
      return;
    }
    if (c != '[') return;  // Alt and a key
    // CSI: parameter and intermediate bytes, then a final byte from '@' to
    // '~'. The Linux console's F1 to F5 are "ESC [ [ A" to "ESC [ [ E".
    bool firstAfterBracket = true;
    for (int i = 0; i < 32 && readByte(fd, kKeyRestTimeoutMs, c); ++i) {
      if (firstAfterBracket && c == '[') {
        readByte(fd, kKeyRestTimeoutMs, c);
        return;
      }
      firstAfterBracket = false;
      if (c >= '@' && c <= '~') return;
    }
    return;
  }
  const int more = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : first >= 0xC0 ? 1 : 0;
  for (int i = 0; i < more && readByte(fd, kKeyRestTimeoutMs, c); ++i) {
  }
}

}  // namespace

ConsoleSession::ConsoleSession() {
  outputIsConsole_ = isatty(STDOUT_FILENO) == 1;
  inputIsConsole_ = isatty(STDIN_FILENO) == 1;
  terminalFd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);

  // Break checking off: the interrupt, quit and suspend keys do nothing
  // during the run, from before the line settings change.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &savedInterrupt);
  sigaction(SIGQUIT, &ignore, &savedQuit);
  sigaction(SIGTSTP, &ignore, &savedSuspend);
  // A closed pipe on standard output is a refused write, not the end.
  sigaction(SIGPIPE, &ignore, &savedPipe);
  breakCheckingOff = true;

  struct sigaction ending {};
  ending.sa_handler = endBySignal;
  sigemptyset(&ending.sa_mask);
  sigaction(SIGTERM, &ending, &savedTerminate);
  sigaction(SIGHUP, &ending, &savedHangup);

  // The terminal's line settings: saved now, given back at every end. A run
  // in the background leaves them alone (changing them would stop it).
  settingsFd = inputIsConsole_ ? STDIN_FILENO : terminalFd_;
  settingsSaved = settingsFd >= 0 && tcgetattr(settingsFd, &savedSettings) == 0;
  if (settingsSaved && inForeground(settingsFd)) {
    runSettings = savedSettings;
    runSettings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
    runSettings.c_cc[VMIN] = 1;
    runSettings.c_cc[VTIME] = 0;
    settingsChanged = tcsetattr(settingsFd, TCSANOW, &runSettings) == 0;
  }
  struct sigaction resume {};
  resume.sa_handler = goOn;
  sigemptyset(&resume.sa_mask);
  resume.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &resume, &savedContinue);

  // The report keeps the window's size as it is now, whatever happens to
  // the window later.
  int rows = 25, columns = 80;
  displayFd = outputIsConsole_ ? STDOUT_FILENO : terminalFd_;
  windowSizeOf(displayFd, rows, columns);

  if (displayFd >= 0) {
    const bool ask = outputIsConsole_ && settingsChanged;
    const int questionFd = terminalFd_ >= 0 ? terminalFd_ : STDOUT_FILENO;
    display_ = openTerminalDisplay(displayFd, rows, columns, [&](const char* question) {
      // Only the display route writes where the cursor stands. A terminal
      // asked but silent, or not asked, is taken to be on its bottom row.
      CellPosition start{rows, 1};
      if (ask) cursorQuestionUnanswered_ = !askCursorPosition(questionFd, question, start);
      return start;
    });
    if (!display_ && outputIsConsole_) display_ = openPlainDisplay(displayFd, rows, columns);
  }
  if (!display_) display_ = openNoDisplay(rows, columns);
}

ConsoleSession::~ConsoleSession() {
  display_->restore();
  restoreBreakChecking();
  sigaction(SIGTERM, &savedTerminate, nullptr);
  sigaction(SIGHUP, &savedHangup, nullptr);
  sigaction(SIGCONT, &savedContinue, nullptr);
  if (cursorQuestionUnanswered_ && settingsChanged)
    dropLateAnswers(terminalFd_ >= 0 ? terminalFd_ : settingsFd);
  if (settingsSaved) tcsetattr(settingsFd, TCSANOW, &savedSettings);
  settingsSaved = settingsChanged = false;
  displayFd = -1;
  if (terminalFd_ >= 0) ::close(terminalFd_);
}

void ConsoleSession::pauseBriefly() {
  timespec pause{0, kPauseNanoseconds};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

void ConsoleSession::discardTypedKeys() { tcflush(STDIN_FILENO, TCIFLUSH); }

void ConsoleSession::waitForKey() {
  termios before{};
  const bool terminal = tcgetattr(STDIN_FILENO, &before) == 0;
  if (terminal) {
    keySettings = before;
    // One key, not echoed. Every key counts: the interrupt and suspend keys
    // (no signals) and Ctrl-S and Ctrl-Q (no flow control) too.
    keySettings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG);
    keySettings.c_iflag &= ~static_cast<tcflag_t>(IXON);
    keySettings.c_cc[VMIN] = 1;
    keySettings.c_cc[VTIME] = 0;
    activeSettings = &keySettings;
    tcsetattr(STDIN_FILENO, TCSANOW, &keySettings);
  }
  char key;
  ssize_t n;
  while ((n = ::read(STDIN_FILENO, &key, 1)) < 0 && errno == EINTR) {
  }
  if (n == 1 && terminal) readRestOfKey(STDIN_FILENO, static_cast<unsigned char>(key));
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &before);
    activeSettings = &runSettings;
  }
}

void ConsoleSession::restoreBreakChecking() {
  if (!breakCheckingOff) return;
  sigaction(SIGINT, &savedInterrupt, nullptr);
  sigaction(SIGQUIT, &savedQuit, nullptr);
  sigaction(SIGTSTP, &savedSuspend, nullptr);
  sigaction(SIGPIPE, &savedPipe, nullptr);
  breakCheckingOff = false;
}

}  // namespace vexdrift::platform
