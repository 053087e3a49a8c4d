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

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/console_session.h"
#include "platform/posix/files/made_file.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/posix/terminal/terminal_display.h"
#include "platform/posix/terminal/terminal_input.h"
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
// A cursor answer still outstanding at the end of a run is waited for until
// this long after the question (a slow link), then given up.
constexpr int kLateAnswerTimeoutMs = 1000;
// How long a signal handler waits for a terminal whose output is stopped
// (Ctrl-S) to take the bytes that give it back; then it goes without.
constexpr int kStoppedOutputTimeoutMs = 250;

// Saved at start for the restore at the end and for the signal handlers.
int settingsFd = -1;  // the terminal whose line settings the run changes
termios savedSettings{}, runSettings{}, keySettings{};
bool settingsSaved = false, settingsChanged = false;
// The settings in force now: the run's, or the key wait's.
const termios* volatile activeSettings = &runSettings;
// What each signal did before the run.
using SignalAction = struct sigaction;
SignalAction savedInterrupt{}, savedQuit{}, savedSuspend{}, savedTerminate{}, savedHangup{},
    savedPipe{}, savedContinue{}, savedBackgroundOutput{}, savedBackgroundInput{};
bool breakCheckingOff = false;
int displayFd = -1;
int terminalFd = -1;              // /dev/tty, opened by the session
timespec questionAsked{};         // when the cursor question went out
bool cursorQuestionOpen = false;  // its answer may still come

bool inForeground(int fd) { return tcgetpgrp(fd) == getpgrp(); }

// Whether `fd` takes output within `timeoutMs`: a terminal whose output is
// stopped (Ctrl-S) takes none until it is started again.
bool writableSoon(int fd, int timeoutMs) {
  pollfd p{fd, POLLOUT, 0};
  return poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLOUT) != 0;
}

// SIGTERM or SIGHUP: give the terminal back, then die of the same signal;
// once the deployment is in the file, end with the status of a success. A
// terminal that does not take the bytes in a moment is left as it is, so
// the run ends all the same.
void endBySignal(int signal) {
  if (displayFd >= 0 && writableSoon(displayFd, kStoppedOutputTimeoutMs))
    writeEmergencyRestore(displayFd);
  if (settingsChanged && inForeground(settingsFd)) tcsetattr(settingsFd, TCSANOW, &savedSettings);
  if (terminationIsSuccess()) _exit(0);
  // A data file the run made goes again: the run ends before its deployment.
  removeMadeFile();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// SIGCONT after a stop from outside: the shell had the terminal meanwhile.
// A run continued in the background (bg) leaves the terminal to the shell.
void goOn(int) {
  const int saved = errno;
  if (settingsChanged && inForeground(settingsFd)) {
    tcsetattr(settingsFd, TCSANOW, activeSettings);
    if (displayFd >= 0) writeResume(displayFd);
  }
  errno = saved;
}

// Installs `handler` for `signal`, saving what was there in `saved`; a
// signal that was ignored at start (nohup ignores SIGHUP) stays ignored.
void handle(int signal, void (*handler)(int), struct sigaction& saved, int flags = 0) {
  struct sigaction action {};
  sigaction(signal, nullptr, &saved);
  if (saved.sa_handler == SIG_IGN) return;
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal, &action, nullptr);
}

// The bytes of a terminal, read from its descriptor as they come. For the
// key wait, what has arrived is taken in at once and handed out byte by
// byte; its first wait, with no time-out, is a plain read. For answers the
// bytes are read one at a time, so that keys typed after them stay in the
// input, and every wait ends `mostMs` after `start`.
class DescriptorInput : public ByteSource {
 public:
  explicit DescriptorInput(int fd) : fd_(fd), size_(sizeof bytes_) {}
  DescriptorInput(int fd, const timespec& start, long mostMs)
      : fd_(fd), size_(1), start_(start), mostMs_(mostMs) {}
  bool next(int timeoutMs, char& c) override {
    while (at_ == end_) {
      if (mostMs_ >= 0) {
        const long left = std::max(0L, mostMs_ - millisecondsSince(start_));
        timeoutMs =
            timeoutMs < 0 ? static_cast<int>(left) : std::min(timeoutMs, static_cast<int>(left));
      }
      if (timeoutMs >= 0) {
        pollfd p{fd_, POLLIN, 0};
        const int ready = poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
      }
      const ssize_t n = ::read(fd_, bytes_, size_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      at_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    c = bytes_[at_++];
    return true;
  }

 private:
  int fd_;
  char bytes_[4096];
  std::size_t size_;
  std::size_t at_ = 0, end_ = 0;
  timespec start_{};
  long mostMs_ = -1;
};

// Asks the terminal on `fd` whether its cursor is shown, what it looks
// like and where it is (`questions`), and reads the answers until
// kCursorReportTimeoutMs after the question. The line settings are the
// run's already: no echo, no line mode.
bool askCursorPosition(int fd, std::string_view questions, CursorAtStart& cursor, timespec& start) {
  start = monotonicNow();
  if (::write(fd, questions.data(), questions.size()) != static_cast<ssize_t>(questions.size()))
    return false;
  DescriptorInput bytes(fd, start, kCursorReportTimeoutMs);
  InputReader input(bytes);
  return readCursorAnswers(input, cursor);
}

// After a question that was not answered in time, the answer may still
// come while the run goes on, or even after it (a slow link): at the end,
// wait for it until kLateAnswerTimeoutMs after the question, read what is
// waiting and drop the answers in it. What else is there (keys typed
// during the run) goes back into the input where the system allows it, and
// is dropped with them where not.
void dropLateAnswers(int fd, const timespec& asked) {
  DescriptorInput bytes(fd, asked, kLateAnswerTimeoutMs);
  InputReader input(bytes);
  OpenQuestions open{true};
  for (const char c : keysWithoutAnswers(input, open, 4096))
    if (ioctl(fd, TIOCSTI, &c) != 0) break;
}

}  // namespace

ConsoleSession::ConsoleSession() {
  outputIsConsole_ = isatty(STDOUT_FILENO) == 1;
  inputIsConsole_ = isatty(STDIN_FILENO) == 1;
  terminalFd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);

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

  // A run in the background may still write to the terminal (the screen
  // clear, the report) without being stopped for it; it never changes the
  // terminal's settings or reads from it.
  sigaction(SIGTTOU, &ignore, &savedBackgroundOutput);
  // A run stopped from outside while it reads the terminal's answers, and
  // continued in the background, gets no answer (its read fails) instead
  // of being stopped again for reading.
  sigaction(SIGTTIN, &ignore, &savedBackgroundInput);

  handle(SIGTERM, endBySignal, savedTerminate);
  handle(SIGHUP, endBySignal, savedHangup);

  // The terminal's line settings: saved now, given back at every end. Only
  // a run whose report goes to the terminal, in the foreground, changes
  // them: with the report in a file or a pipe (a pager, which has settings
  // of its own), nothing typed can spoil it.
  settingsFd = inputIsConsole_ ? STDIN_FILENO : terminalFd;
  settingsSaved = settingsFd >= 0 && tcgetattr(settingsFd, &savedSettings) == 0;
  if (settingsSaved && outputIsConsole_ && inForeground(settingsFd)) {
    runSettings = savedSettings;
    runSettings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
    // Ctrl-C, which does nothing during the run, keeps the keys typed ahead.
    runSettings.c_lflag |= NOFLSH;
    runSettings.c_cc[VMIN] = 1;
    runSettings.c_cc[VTIME] = 0;
    settingsChanged = tcsetattr(settingsFd, TCSANOW, &runSettings) == 0;
  }
  handle(SIGCONT, goOn, savedContinue, SA_RESTART);

  // The report keeps the window's size as it is now, whatever happens to
  // the window later.
  int rows = 25, columns = 80;
  displayFd = outputIsConsole_ ? STDOUT_FILENO : terminalFd;
  windowSizeOf(displayFd, rows, columns);

  if (displayFd >= 0 && !outputIsConsole_) {
    // The report goes elsewhere: the terminal is only cleared.
    display_ = openScreenClearer(displayFd, rows, columns);
  } else if (displayFd >= 0) {
    const bool ask = settingsChanged;
    const int questionFd = terminalFd >= 0 ? terminalFd : STDOUT_FILENO;
    display_ = openTerminalDisplay(displayFd, rows, columns, [&](std::string_view questions) {
      // Only the display route writes where the cursor stands. A terminal
      // asked but silent, or not asked, is taken to be on its bottom row.
      CursorAtStart start{{rows, 1}};
      if (ask) cursorQuestionOpen = !askCursorPosition(questionFd, questions, start, questionAsked);
      return start;
    });
    if (!display_) display_ = openPlainDisplay(displayFd, rows, columns);
  }
  if (!display_) display_ = openNoDisplay(rows, columns);
}

ConsoleSession::~ConsoleSession() {
  display_->restore();
  restoreBreakChecking();
  sigaction(SIGTERM, &savedTerminate, nullptr);
  sigaction(SIGHUP, &savedHangup, nullptr);
  sigaction(SIGCONT, &savedContinue, nullptr);
  const bool foreground = settingsChanged && inForeground(settingsFd);
  if (cursorQuestionOpen && foreground)
    dropLateAnswers(terminalFd >= 0 ? terminalFd : settingsFd, questionAsked);
  if (foreground) tcsetattr(settingsFd, TCSANOW, &savedSettings);
  sigaction(SIGTTOU, &savedBackgroundOutput, nullptr);
  sigaction(SIGTTIN, &savedBackgroundInput, nullptr);
  settingsSaved = settingsChanged = cursorQuestionOpen = false;
  displayFd = -1;
  if (terminalFd >= 0) ::close(terminalFd);
  terminalFd = -1;
}

void ConsoleSession::pauseBriefly() {
  timespec pause{0, kPauseNanoseconds};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {}
}

// A terminal that is not the process's controlling one (under setsid, or
// with no controlling terminal at all) never stops its reader; the
// controlling one stops a reader in the background, whose input belongs
// to the shell.
bool ConsoleSession::keyCanBeAwaited() const {
  if (!inputIsConsole_) return false;
  const bool isControlling = tcgetsid(STDIN_FILENO) == getsid(0);
  return !isControlling || inForeground(STDIN_FILENO);
}

void ConsoleSession::discardTypedKeys() {
  if (keyCanBeAwaited()) tcflush(STDIN_FILENO, TCIFLUSH);
}

void ConsoleSession::waitForKey() {
  if (!keyCanBeAwaited()) return;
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
    // One key press ends the wait; the late answer to the cursor question
    // is not one. What is typed or pasted right after the key is not left
    // for the shell to run, unless it comes after a pause.
    DescriptorInput bytes(STDIN_FILENO);
    InputReader input(bytes);
    OpenQuestions open{cursorQuestionOpen};
    if (readKeyPress(input, open)) {
      const timespec start = monotonicNow();
      if (!dropWhatFollowsTheKey(input, open, [&] { return millisecondsSince(start); }) &&
          keyCanBeAwaited())
        tcflush(STDIN_FILENO, TCIFLUSH);  // input that never paused: the rest goes
    }
    cursorQuestionOpen = open.position;
    // A run stopped at the wait and continued in the background (bg) reads
    // nothing there and ends; the terminal is the shell's by then.
    if (keyCanBeAwaited()) tcsetattr(STDIN_FILENO, TCSANOW, &before);
    activeSettings = &runSettings;
  } else {
    char key;
    while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {}
  }
}

void ConsoleSession::restoreBreakChecking() {
  holdTerminationIfWritten();
  if (!breakCheckingOff) return;
  sigaction(SIGINT, &savedInterrupt, nullptr);
  sigaction(SIGQUIT, &savedQuit, nullptr);
  sigaction(SIGTSTP, &savedSuspend, nullptr);
  sigaction(SIGPIPE, &savedPipe, nullptr);
  breakCheckingOff = false;
}

}  // namespace vexdrift::platform
