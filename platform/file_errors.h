#pragma once
// The operating system's error codes in this interface's words: one table
// per system turns every code it knows into a FileFault.
#include <span>

#include "platform/file_system.h"

namespace vexdrift::platform {

struct FileErrorRow {
  long code;
  FileFault fault;
};

// The refusal of a system's error code, by the system's table.
FileOutcome fileFailure(int errorCode);

// Looks the code up in `table`; a code without a row is FileFault::other.
FileOutcome lookUpFileFailure(std::span<const FileErrorRow> table, long errorCode);

}  // namespace vexdrift::platform
