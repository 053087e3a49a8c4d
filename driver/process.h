#pragma once
// The process around one run: how it starts, and how every end goes.
#include <functional>
#include <string_view>

#include "driver/main_sequence.h"
#include "platform/console_session.h"
#include "services/end_procedure.h"

namespace vexdrift {

// Runs `steps` (the main sequence, for the program) and returns how they
// ended: the RunEnd they return, or the RunError that stopped them.
RunOutcome runToEnd(const std::function<RunEnd()>& steps);
RunOutcome runToEnd(std::string_view commandLineTail, const RunSystem& system);

// The failure report, the end procedure on this process's console, and the
// exit status.
int endProcess(const RunOutcome& outcome, platform::ConsoleSession& session);

}  // namespace vexdrift
