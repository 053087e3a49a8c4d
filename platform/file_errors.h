#pragma once
// The operating system's error codes in the terms of the program's run
// errors. Every code the program knows has its row in one table.
#include "platform/file_system.h"

namespace vexdrift::platform {

enum class FileOperation { open, create, transfer, close };

FileOutcome fileFailure(FileOperation operation, int errorCode);

}  // namespace vexdrift::platform
