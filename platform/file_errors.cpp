/*
 * Searches an error table from the top, so the first row wins when a code appears twice.
 */
#include "platform/file_errors.h"

namespace vexdrift::platform {

FileOutcome lookUpFileFailure(std::span<const FileErrorRow> table, long errorCode) {
  for (const FileErrorRow& row : table)
    if (row.code == errorCode) return {row.fault};
  return {FileFault::other};
}

}  // namespace vexdrift::platform
