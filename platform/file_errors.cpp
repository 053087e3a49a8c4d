#include "platform/file_errors.h"

#include "services/run_error.h"

namespace vexdrift::platform {

FileOutcome lookUpFileFailure(std::span<const FileErrorRow> table, FileOperation operation,
                              long errorCode) {
  for (const FileErrorRow& row : table) {
    if (row.code != errorCode) continue;
    switch (operation) {
      case FileOperation::open: return {row.cause, row.open};
      case FileOperation::create: return {row.cause, row.create};
      case FileOperation::transfer: return {row.cause, row.transfer};
      case FileOperation::close: return {row.cause, row.close};
    }
  }
  return {FileOutcome::Cause::other, kPathFileAccessError};
}

FileOutcome linkToNothing(bool directoryMissing) {
  return {FileOutcome::Cause::other, directoryMissing ? kPathNotFound : kFileNotFound};
}

FileOutcome currentDirectoryUnknown() { return {FileOutcome::Cause::other, kDeviceUnavailable}; }

}  // namespace vexdrift::platform
