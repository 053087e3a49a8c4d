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
#include "platform/posix/monotonic_clock.h"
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
// After the first byte of a key, how long each further byte of it may take:
// as long as line editors wait for the rest of a key sequence, for a slow
// serial line or a congested remote link.
constexpr int kKeyRestTimeoutMs = 500;
// After the key: what keeps arriving (the rest of a paste the terminal is
// still delivering) is discarded until the input has been quiet this long,
// for at most kMostDiscardMs in all.
constexpr int kQuietInputMs = 200;
constexpr long kMostDiscardMs = 2000;
// A mouse press ends the wait; its release, which follows when the button
// comes up, is waited for this long and discarded with it.
constexpr int kMouseReleaseTimeoutMs = 1000;
// A pasted text between the bracketed-paste marks: how long the next
// piece of it may take, and how much of it is read at most.
constexpr int kPasteTimeoutMs = 500;
constexpr std::size_t kLongestPaste = 1 << 20;
// A cursor answer still outstanding at the end of a run is waited for until
// this long after the question (a slow link), then given up.
constexpr int kLateAnswerTimeoutMs = 1000;
// How long a signal handler waits for a terminal whose output is stopped
// (Ctrl-S) to take the bytes that give it back; then it goes without.
constexpr int kStoppedOutputTimeoutMs = 250;

constexpr char kEscape = '\033';

// Saved at start for the restore at the end and for the signal handlers.
int settingsFd = -1;  // the terminal whose line settings the run changes
termios savedSettings{}, runSettings{}, keySettings{};
bool settingsSaved = false, settingsChanged = false;
// The settings in force now: the run's, or the key wait's.
const termios* volatile activeSettings = &runSettings;
// What each signal did before the run.
using SignalAction = struct sigaction;
SignalAction savedInterrupt{}, savedQuit{}, savedSuspend{}, savedTerminate{}, savedHangup{},
    savedPipe{}, savedContinue{}, savedBackgroundOutput{};
bool breakCheckingOff = false;
int displayFd = -1;
timespec questionAsked{};  // when the cursor question went out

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

// The answer to the question whether the cursor is shown (DECRQM for mode
// 25), "ESC [ ? 25 ; n $ y", as all of `bytes`: n, or -1.
constexpr std::string_view kModeReportStart = "\033[?25;", kModeReportEnd = "$y";
constexpr std::size_t kModeReportLength = kModeReportStart.size() + 1 + kModeReportEnd.size();
int cursorModeReport(std::string_view bytes) {
  static constexpr std::string_view kStart = kModeReportStart, kEnd = kModeReportEnd;
  if (bytes.size() != kModeReportLength || bytes.substr(0, kStart.size()) != kStart ||
      bytes.substr(bytes.size() - kEnd.size()) != kEnd)
    return -1;
  const char n = bytes[kStart.size()];
  return n >= '0' && n <= '4' ? n - '0' : -1;
}

// Asks the terminal on `fd` whether its cursor is shown and where it is
// (`question`); terminals answer in order, and one that does not know the
// first question answers the second only. Bytes that are not an answer
// (keys typed before the program started) are read and dropped. The line
// settings are the run's already: no echo, no line mode.
bool askCursorPosition(int fd, const char* question, CursorAtStart& cursor, timespec& start) {
  std::string questions = "\033[?25$p";
  questions += question;
  start = monotonicNow();
  if (::write(fd, questions.data(), questions.size()) != static_cast<ssize_t>(questions.size()))
    return false;
  std::string reply;
  for (;;) {
    const long left = kCursorReportTimeoutMs - millisecondsSince(start);
    char c;
    if (left <= 0 || !readByte(fd, static_cast<int>(left), c)) return false;
    if (c == kEscape) reply.clear();  // an answer starts here, if any does
    reply += c;
    if (cursorReportAt(reply, &cursor.where) == reply.size()) return true;
    if (const int mode = cursorModeReport(reply); mode >= 0) {
      cursor.hidden = mode == 2 || mode == 4;  // reset, or permanently reset
      reply.clear();
    }
    if (reply.size() > 16) reply.clear();
  }
}

// After a question that was not answered in time, the answer may still
// come while the run goes on, or even after it (a slow link): at the end,
// wait for it until kLateAnswerTimeoutMs after the question, read what is
// waiting and drop the answers in it. What else is there (keys typed
// during the run) goes back into the input where the system allows it, and
// is dropped with them where not.
void dropLateAnswers(int fd, const timespec& asked) {
  std::string waiting;
  char c;
  bool answered = false;
  for (;;) {
    const long left = answered ? 0 : kLateAnswerTimeoutMs - millisecondsSince(asked);
    if (waiting.size() >= 4096 || !readByte(fd, static_cast<int>(std::max(0L, left)), c)) break;
    waiting += c;
    if (c == 'R') {
      const std::size_t start = waiting.rfind(kEscape);
      answered = start != std::string::npos &&
                 cursorReportAt(std::string_view(waiting).substr(start), nullptr) ==
                     waiting.size() - start;
    }
  }
  for (std::size_t i = 0; i < waiting.size();) {
    const std::string_view rest = std::string_view(waiting).substr(i);
    std::size_t answer = cursorReportAt(rest, nullptr);
    if (answer == 0 && rest.size() >= kModeReportLength &&
        cursorModeReport(rest.substr(0, kModeReportLength)) >= 0)
      answer = kModeReportLength;
    if (answer > 0) {
      i += answer;
      continue;
    }
    if (ioctl(fd, TIOCSTI, &waiting[i]) != 0) break;
    ++i;
  }
}

// The further bytes of a UTF-8 character whose first byte is `first`.
void readRestOfCharacter(int fd, unsigned char first) {
  const int more = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : first >= 0xC0 ? 1 : 0;
  char c;
  for (int i = 0; i < more && readByte(fd, kKeyRestTimeoutMs, c); ++i) {}
}

// A bracketed paste, after its opening "ESC [ 200 ~": everything up to the
// closing "ESC [ 201 ~" is one key press.
void readRestOfPaste(int fd) {
  static constexpr std::string_view kEnd = "\033[201~";
  std::size_t matched = 0;
  char c;
  for (std::size_t i = 0; i < kLongestPaste && readByte(fd, kPasteTimeoutMs, c); ++i) {
    matched = c == kEnd[matched] ? matched + 1 : c == kEnd[0] ? 1 : 0;
    if (matched == kEnd.size()) return;
  }
}

// What the key read was, where it matters after it.
enum class KeyRead { other, mousePress };

// A mouse report with mouse reporting left on by an earlier program: SGR
// "ESC [ < button ; column ; row M" (a press, "m" a release), or X10
// "ESC [ M" and three bytes, the first of which is 35 for a release.
KeyRead readRestOfMouseReport(int fd, bool sgr, char final) {
  if (sgr) return final == 'M' ? KeyRead::mousePress : KeyRead::other;
  char bytes[3];
  for (char& b : bytes)
    if (!readByte(fd, kKeyRestTimeoutMs, b)) return KeyRead::other;
  return (static_cast<unsigned char>(bytes[0]) & 3) == 3 ? KeyRead::other : KeyRead::mousePress;
}

// The rest of a key whose first byte was `first`: an escape sequence (a
// function or cursor key, Alt and a key, a paste, a mouse report) or the
// further bytes of a UTF-8 character. Each further byte may take up to
// kKeyRestTimeoutMs; the read ends as soon as the key is complete.
KeyRead readRestOfKey(int fd, unsigned char first) {
  char c;
  if (first != kEscape) {
    readRestOfCharacter(fd, first);
    return KeyRead::other;
  }
  if (!readByte(fd, kKeyRestTimeoutMs, c)) return KeyRead::other;  // the Escape key itself
  if (c == 'O') {                                                   // SS3: one more byte
    readByte(fd, kKeyRestTimeoutMs, c);
    return KeyRead::other;
  }
  if (c != '[') {  // Alt and a key, which may be a character of several bytes
    readRestOfCharacter(fd, static_cast<unsigned char>(c));
    return KeyRead::other;
  }
  // CSI: parameter and intermediate bytes, then a final byte from '@' to
  // '~'. The Linux console's F1 to F5 are "ESC [ [ A" to "ESC [ [ E".
  std::string parameters;
  for (int i = 0; i < 32 && readByte(fd, kKeyRestTimeoutMs, c); ++i) {
    if (i == 0 && c == '[') {
      readByte(fd, kKeyRestTimeoutMs, c);
      return KeyRead::other;
    }
    if (c >= '@' && c <= '~') {
      if (c == '~' && parameters == "200") readRestOfPaste(fd);
      const bool sgrMouse = !parameters.empty() && parameters[0] == '<' && (c == 'M' || c == 'm');
      if (sgrMouse || (parameters.empty() && c == 'M'))
        return readRestOfMouseReport(fd, sgrMouse, c);
      return KeyRead::other;
    }
    parameters += c;
  }
  return KeyRead::other;
}

// After the key: the release of a mouse press, and whatever keeps arriving
// with the key (a paste larger than the terminal's input buffer is still
// being delivered), are read and dropped until the input is quiet.
void discardWhatComesWithTheKey(int fd, KeyRead key) {
  char c;
  if (key == KeyRead::mousePress && readByte(fd, kMouseReleaseTimeoutMs, c))
    readRestOfKey(fd, static_cast<unsigned char>(c));
  const timespec start = monotonicNow();
  char discard[4096];
  while (millisecondsSince(start) < kMostDiscardMs) {
    tcflush(fd, TCIFLUSH);
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, kQuietInputMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;  // quiet: nothing more comes with the key
    if (::read(fd, discard, sizeof discard) <= 0 && errno != EINTR) break;
  }
  tcflush(fd, TCIFLUSH);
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

  // A run in the background may still write to the terminal (the screen
  // clear, the report) without being stopped for it; it never changes the
  // terminal's settings or reads from it.
  sigaction(SIGTTOU, &ignore, &savedBackgroundOutput);

  handle(SIGTERM, endBySignal, savedTerminate);
  handle(SIGHUP, endBySignal, savedHangup);

  // The terminal's line settings: saved now, given back at every end. Only
  // a run whose report goes to the terminal, in the foreground, changes
  // them: with the report in a file or a pipe (a pager, which has settings
  // of its own), nothing typed can spoil it.
  settingsFd = inputIsConsole_ ? STDIN_FILENO : terminalFd_;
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
  displayFd = outputIsConsole_ ? STDOUT_FILENO : terminalFd_;
  windowSizeOf(displayFd, rows, columns);

  if (displayFd >= 0 && !outputIsConsole_) {
    // The report goes elsewhere: the terminal is only cleared.
    display_ = openScreenClearer(displayFd, rows, columns);
  } else if (displayFd >= 0) {
    const bool ask = settingsChanged;
    const int questionFd = terminalFd_ >= 0 ? terminalFd_ : STDOUT_FILENO;
    display_ = openTerminalDisplay(displayFd, rows, columns, [&](const char* question) {
      // Only the display route writes where the cursor stands. A terminal
      // asked but silent, or not asked, is taken to be on its bottom row.
      CursorAtStart start{{rows, 1}};
      if (ask)
        cursorQuestionUnanswered_ = !askCursorPosition(questionFd, question, start, questionAsked);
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
  if (cursorQuestionUnanswered_ && foreground)
    dropLateAnswers(terminalFd_ >= 0 ? terminalFd_ : settingsFd, questionAsked);
  if (foreground) tcsetattr(settingsFd, TCSANOW, &savedSettings);
  sigaction(SIGTTOU, &savedBackgroundOutput, nullptr);
  settingsSaved = settingsChanged = false;
  displayFd = -1;
  if (terminalFd_ >= 0) ::close(terminalFd_);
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
  }
  char key;
  ssize_t n;
  while ((n = ::read(STDIN_FILENO, &key, 1)) < 0 && errno == EINTR) {}
  // One key press ends the wait; whatever else was typed or pasted with it
  // is not left for the shell to run.
  if (n == 1 && terminal)
    discardWhatComesWithTheKey(STDIN_FILENO,
                               readRestOfKey(STDIN_FILENO, static_cast<unsigned char>(key)));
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
