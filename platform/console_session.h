#pragma once
// What the program takes of its console at start and gives back at the end:
// whether standard output and input are the terminal, the display, the
// keyboard, and break checking (the interrupt and quit keys).
#include <memory>

#include "platform/display.h"

namespace vexdrift::platform {

class ConsoleSession {
 public:
  // Decides once whether standard output and standard input are terminals,
  // reads the display's size (80 by 25 when none is known) and, on a
  // terminal, asks it for the cursor position. Switches break checking off
  // for the run (the interrupt, quit and suspend keys do nothing) and, on a
  // terminal, echo and line editing; arranges for SIGTERM and SIGHUP to give
  // the terminal back before the process dies.
  ConsoleSession();
  // Gives back whatever the end procedure did not.
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

  bool outputIsConsole() const { return outputIsConsole_; }
  // Standard input is a console on which a person can press a key: on
  // Windows, a console without a window, or on a window station nobody
  // sees, is not one.
  bool inputIsConsole() const { return inputIsConsole_; }
  // Whether a key can be awaited now: standard input is a console, and
  // reading it does not stop the run (on a terminal: it is not the
  // process's controlling terminal, or the run is in its foreground).
  bool keyCanBeAwaited() const;
  // The display route's display when standard output is the terminal; else
  // the controlling terminal (which the program still clears), or none.
  Display& display() { return *display_; }

  // The short pause before typed-ahead keys are discarded.
  void pauseBriefly();
  void discardTypedKeys();
  // Waits for one key press on standard input, not echoed: all the bytes of
  // a function or cursor key, and any key at all (Ctrl-C, Ctrl-Z, Ctrl-S).
  void waitForKey();
  // Interrupt and quit keys act again as they did before the run.
  void restoreBreakChecking();

 private:
  // What each system keeps of its console besides lies in its own source.
  bool outputIsConsole_ = false;
  bool inputIsConsole_ = false;
  std::unique_ptr<Display> display_;
};

}  // namespace vexdrift::platform
