#pragma once
// Termination requests (SIGTERM and SIGHUP; on Windows a console closed, a
// logoff or a shutdown) around the one step that changes the game's file.
// Such a request ends the run at once, giving the terminal back, except
// that it never cuts the file step in two, and that once the deployment is
// in the file it ends the run as the success it is.

namespace vexdrift::platform {

// While one lives, a termination request waits for it to end: the new
// length of the file, the record and any undo of them are made whole.
class TerminationHold {
 public:
  TerminationHold();
  ~TerminationHold();
  TerminationHold(const TerminationHold&) = delete;
  TerminationHold& operator=(const TerminationHold&) = delete;
};

// The deployment is in the file: a termination request from now on ends the
// process with exit status 0, not with the signal's status, so a script
// does not run the program again for a deployment that is there.
void deploymentIsWritten();
// For the handlers of termination requests: whether deploymentIsWritten
// was called. Safe to call from a signal handler. On Windows, where the
// request comes on a thread of its own, it first waits for a file step
// under way and then keeps any later one from starting: the caller ends
// the process.
bool terminationIsSuccess();
// Called as the run gives back the signals (on Windows the console's
// control handler) it took at start: once the deployment is written, a
// termination request, Ctrl-C or a hang-up from then until the process
// has ended is held for good, so that nothing ends the process with the
// status of a failure after all.
void holdTerminationIfWritten();

}  // namespace vexdrift::platform
