/*
 * Opens, reads and closes in one call, keeping each step's outcome apart; the close runs even
 * after a refused read, and a refused open returns before `file` is used.
 */
#include "platform/file_system.h"

namespace vexdrift::platform {

ReadOnceOutcome FileSystem::readOnce(const std::string& name, AccessMode mode, std::uint64_t offset,
                                     std::span<std::uint8_t> into) {
  ReadOnceOutcome outcome;
  std::unique_ptr<File> file;
  outcome.open = open(name, mode, file);
  if (!outcome.open.ok()) return outcome;
  outcome.read = file->readAt(offset, into, outcome.transferred);
  outcome.close = file->close();
  return outcome;
}

}  // namespace vexdrift::platform
