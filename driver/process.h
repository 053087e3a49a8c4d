#pragma once
// The process around one run: what it starts with and how every end goes.
#include <string_view>

#include "platform/display.h"
#include "platform/standard_output.h"
#include "services/end_procedure.h"

namespace vexdrift {

// Runs the main sequence on a started console and returns its outcome: the
// RunEnded or RunError that ended it.
RunOutcome runToEnd(std::string_view commandLineTail);

// Puts every process-wide value of a run back to its state at process start:
// the random state, the record buffer, the data file, the parameter texts.
void resetRunState();

}  // namespace vexdrift
