#pragma once
// One run, from the command line to the changed record.
#include <string_view>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/standard_output.h"
#include "services/run_error.h"

namespace vexdrift {

// What a run takes of the operating system besides its console: the file
// system that holds the data file, the clock that seeds the random source,
// and where notes for the sysop go that are no part of the report
// (standard error), if anywhere.
struct RunSystem {
  platform::FileSystem& files;
  platform::Clock& clock;
  platform::ByteSink* notes = nullptr;
};

// Walks the run's steps in their order: returns how the run ended when it
// ends normally; a failure throws its RunError to the process entry.
RunEnd runMainSequence(std::string_view commandLineTail, const RunSystem& system);

// The formation's name for the report: "Defensive", "Toll", "Offensive", or
// empty for any other code.
std::string_view formationName(int fighterMode);

// The support BBS telephone number of the banner.
extern std::string_view supportPhoneNumber;

}  // namespace vexdrift
