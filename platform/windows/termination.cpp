#include "platform/termination.h"

#include <windows.h>

namespace vexdrift::platform {

namespace {

// Held by the main thread for the file step; the console's control handler,
// which Windows runs on a thread of its own and ends the process after,
// takes it first, so it waits for the step to end (well within the five
// seconds Windows allows a handler).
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
  // The handler's wait for a file step under way.
  EnterCriticalSection(&fileStep);
  LeaveCriticalSection(&fileStep);
  return InterlockedCompareExchange(&written, 0, 0) != 0;
}

}  // namespace vexdrift::platform
