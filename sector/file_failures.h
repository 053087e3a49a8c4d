#pragma once
// What a refused file operation means for the run: the run error it ends
// with, and whether the open tries the next access mode first.
#include "platform/file_system.h"

namespace vexdrift {

// The steps of the file work, as the failure table tells them apart.
enum class FileStep {
  open,      // an existing file opened
  create,    // a missing file made
  transfer,  // a record read or written at its position, the length changed
  close,
};

// The run error of a refusal of `step` for `fault`.
int runErrorOf(FileStep step, platform::FileFault fault);

// Whether an open refused for `fault` is tried again for writing only, then
// for reading only: access denied in this mode, and a sharing violation.
bool triesNextAccessMode(platform::FileFault fault);

}  // namespace vexdrift
