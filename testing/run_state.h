#pragma once
// Puts the process-wide values of a run (runValues) back to their state at
// process start, so that in-process tests each start as a fresh process
// would; a data file left open is closed.
namespace vexdrift::testing {

void startFreshRun();

}  // namespace vexdrift::testing
