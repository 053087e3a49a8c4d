#include "platform/termination.h"

#include <signal.h>

#include "platform/posix/files/made_file.h"

namespace vexdrift::platform {

namespace {

volatile sig_atomic_t written = 0;
sigset_t heldBefore;
int holds = 0;

sigset_t terminationSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  return signals;
}

}  // namespace

// A signal blocked here stays pending, and its handler runs as soon as the
// hold ends.
TerminationHold::TerminationHold() {
  if (holds++ > 0) return;
  const sigset_t signals = terminationSignals();
  sigprocmask(SIG_BLOCK, &signals, &heldBefore);
}

TerminationHold::~TerminationHold() {
  if (--holds > 0) return;
  sigprocmask(SIG_SETMASK, &heldBefore, nullptr);
}

void deploymentIsWritten() {
  written = 1;
  madeFileKept();
}

bool terminationIsSuccess() { return written != 0; }

// Blocked and never unblocked: the process exits with such a signal still
// pending, which then does nothing.
void holdTerminationIfWritten() {
  static bool held = false;
  if (!written || held) return;
  held = true;
  sigset_t signals = terminationSignals();
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGQUIT);
  sigaddset(&signals, SIGPIPE);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
}

}  // namespace vexdrift::platform
