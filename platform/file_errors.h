#pragma once
// The operating system's error codes in the terms of the program's run
// errors. Every code the program knows has its row in one table per system.
#include <span>

#include "platform/file_system.h"

namespace vexdrift::platform {

enum class FileOperation { open, create, transfer, close };

FileOutcome fileFailure(FileOperation operation, int errorCode);
// The open of a name that is a link to nothing: file not found, or path not
// found when the directory the link points into is not there either.
FileOutcome linkToNothing(bool directoryMissing);
// The current directory, where the file is looked for, cannot be learned.
FileOutcome currentDirectoryUnknown();

// A row of a system's table: what the open logic makes of the code, and the
// run error it ends the run with, per operation. `open` is the open of an
// existing file; `create` makes a missing one; `transfer` is a positioned
// read or write.
struct FileErrorRow {
  long code;
  FileOutcome::Cause cause;
  int open, create, transfer, close;
};

// Looks the code up in `table`; a code without a row is "any other refusal".
FileOutcome lookUpFileFailure(std::span<const FileErrorRow> table, FileOperation operation,
                              long errorCode);

}  // namespace vexdrift::platform
