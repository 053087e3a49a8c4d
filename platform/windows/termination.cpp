#include "platform/termination.h"

#include <windows.h>

namespace vexdrift::platform {

namespace {

// Held by the main thread for the file step. The console's control
// handler, which Windows runs on a thread of its own, takes it too and
// never gives it back: it waits for a step under way to end (well within
// the five seconds Windows allows a handler), and no step starts after it.
struct FileStep {
  FileStep() { InitializeCriticalSection(&section); }
  CRITICAL_SECTION section;
} step;
CRITICAL_SECTION& fileStep = step.section;
volatile LONG written = 0;

}  // namespace

TerminationHold::TerminationHold() { EnterCriticalSection(&fileStep); }

TerminationHold::~TerminationHold() { LeaveCriticalSection(&fileStep); }

void deploymentIsWritten() { InterlockedExchange(&written, 1); }

bool terminationIsSuccess() {
  EnterCriticalSection(&fileStep);
  return InterlockedCompareExchange(&written, 0, 0) != 0;
}

namespace {

// The last handler of a run whose deployment is written: Ctrl-C and
// Ctrl-Break do nothing, and a console closed, a logoff or a shutdown
// ends the process as the success it is.
BOOL WINAPI endAsSuccess(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) TerminateProcess(GetCurrentProcess(), 0);
  return TRUE;
}

}  // namespace

void holdTerminationIfWritten() {
  if (InterlockedCompareExchange(&written, 0, 0) != 0) SetConsoleCtrlHandler(endAsSuccess, TRUE);
}

}  // namespace vexdrift::platform
