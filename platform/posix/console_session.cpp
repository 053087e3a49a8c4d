#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console_session.h"
#include "platform/posix/terminal_display.h"

namespace vexdrift::platform {

namespace {

// How long the terminal has to answer the cursor-position question. A
// terminal that does not answer in time is taken to have its cursor on the
// bottom row: the run then scrolls once before it writes, so it never writes
// over what is on the screen.
constexpr int kCursorReportTimeoutMs = 300;
// The pause between the key prompt and discarding typed-ahead keys.
constexpr long kPauseNanoseconds = 250'000'000;

// Saved at start for the restore at the end and for the signal handlers.
int savedTermiosFd = -1;
termios savedTermios{};
bool termiosSaved = false;
struct sigaction savedInterrupt {}, savedQuit {}, savedTerminate {}, savedHangup {}, savedPipe {};
bool breakCheckingOff = false;
int displayFd = -1;

// SIGTERM or SIGHUP: give the terminal back, then die of the same signal.
void endBySignal(int signal) {
  if (terminalWasTouched() && displayFd >= 0) {
    const std::string& bytes = emergencyRestoreBytes();
    [[maybe_unused]] ssize_t n = ::write(displayFd, bytes.data(), bytes.size());
  }
  if (termiosSaved) tcsetattr(savedTermiosFd, TCSANOW, &savedTermios);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void windowSize(int fd, int& rows, int& columns) {
  winsize size{};
  if (fd >= 0 && ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows = size.ws_row;
    columns = size.ws_col;
  }
}

// Asks the terminal on `fd` where its cursor is (`question`, answered by
// "ESC [ row ; column R").
bool askCursorPosition(int fd, const char* question, CellPosition& where) {
  termios original{};
  if (tcgetattr(fd, &original) != 0) return false;
  termios raw = original;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) return false;

  bool answered = false;
  const std::size_t length = std::strlen(question);
  if (::write(fd, question, length) == static_cast<ssize_t>(length)) {
    std::string reply;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1'000'000;
      if (elapsed >= kCursorReportTimeoutMs) break;
      pollfd p{fd, POLLIN, 0};
      const int ready = poll(&p, 1, static_cast<int>(kCursorReportTimeoutMs - elapsed));
      if (ready == 0) break;  // no answer in time
      if (ready < 0) {
        if (errno == EINTR) continue;
        break;
      }
      char c;
      if (::read(fd, &c, 1) != 1) break;
      reply += c;
      if (c == 'R') {
        const auto escape = reply.rfind("\033[");
        int row = 0, column = 0;
        if (escape != std::string::npos &&
            std::sscanf(reply.c_str() + escape, "\033[%d;%dR", &row, &column) == 2) {
          where = {row, column};
          answered = true;
        }
        break;
      }
      if (reply.size() > 64) break;
    }
  }
  tcsetattr(fd, TCSANOW, &original);
  return answered;
}

}  // namespace

ConsoleSession::ConsoleSession() {
  outputIsConsole_ = isatty(STDOUT_FILENO) == 1;
  inputIsConsole_ = isatty(STDIN_FILENO) == 1;
  terminalFd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);

  // The terminal whose line settings the run may change (cursor question,
  // key wait): saved now, given back at every end.
  savedTermiosFd = inputIsConsole_ ? STDIN_FILENO : terminalFd_;
  termiosSaved = savedTermiosFd >= 0 && tcgetattr(savedTermiosFd, &savedTermios) == 0;

  // Break checking off: the interrupt and quit keys do nothing during the
  // run, from before the cursor question changes the line settings.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &savedInterrupt);
  sigaction(SIGQUIT, &ignore, &savedQuit);
  // A closed pipe on standard output is a refused write, not the end.
  sigaction(SIGPIPE, &ignore, &savedPipe);
  breakCheckingOff = true;

  struct sigaction ending {};
  ending.sa_handler = endBySignal;
  sigemptyset(&ending.sa_mask);
  sigaction(SIGTERM, &ending, &savedTerminate);
  sigaction(SIGHUP, &ending, &savedHangup);

  int rows = 25, columns = 80;
  displayFd = outputIsConsole_ ? STDOUT_FILENO : terminalFd_;
  windowSize(displayFd, rows, columns);

  if (displayFd >= 0) {
    const bool outputIsConsole = outputIsConsole_;
    const int questionFd = terminalFd_ >= 0 ? terminalFd_ : STDOUT_FILENO;
    display_ = openTerminalDisplay(displayFd, rows, columns, [&](const char* question) {
      // Only the display route writes where the cursor stands.
      CellPosition start{rows, 1};
      if (outputIsConsole) askCursorPosition(questionFd, question, start);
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
  if (termiosSaved) tcsetattr(savedTermiosFd, TCSANOW, &savedTermios);
  termiosSaved = false;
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
  termios original{};
  const bool terminal = tcgetattr(STDIN_FILENO, &original) == 0;
  if (terminal) {
    termios raw = original;
    // One byte, no echo; the interrupt key counts as a key here.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  char key;
  while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &original);
}

void ConsoleSession::restoreBreakChecking() {
  if (!breakCheckingOff) return;
  sigaction(SIGINT, &savedInterrupt, nullptr);
  sigaction(SIGQUIT, &savedQuit, nullptr);
  sigaction(SIGPIPE, &savedPipe, nullptr);
  breakCheckingOff = false;
}

}  // namespace vexdrift::platform
