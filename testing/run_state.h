#pragma once
// Puts every process-wide value of a run back to its state at process
// start, so that in-process tests each start as a fresh process would: the
// random state, the record buffer, the parameter texts, the search's
// results, the failure site; a data file left open is closed.
namespace vexdrift::testing {

void startFreshRun();

}  // namespace vexdrift::testing
