#include <windows.h>

#include "platform/file_errors.h"
#include "services/run_error.h"

namespace vexdrift::platform {

namespace {

using Cause = FileOutcome::Cause;

// One row per Windows error code: the cause, then the run error for an open, a
// create, a read or write, and a close.
constexpr FileErrorRow kRows[] = {
    // The file is not there: created when the open finds it missing; gone
    // again while it is created.
    {ERROR_FILE_NOT_FOUND, Cause::missing, 0, kFileNotFound, kPathFileAccessError, kPathFileAccessError},
    // A directory of the path does not exist, or the name is not one.
    {ERROR_PATH_NOT_FOUND, Cause::other, kPathNotFound, kPathNotFound, kPathFileAccessError, kPathFileAccessError},
    {ERROR_INVALID_NAME, Cause::other, kPathNotFound, kPathNotFound, kPathFileAccessError, kPathFileAccessError},
    {ERROR_FILENAME_EXCED_RANGE, Cause::other, kPathNotFound, kPathNotFound, kPathFileAccessError, kPathFileAccessError},
    // Access denied (also a directory named twdata.dat, and a write to a
    // file opened for reading only): the open tries write-only, then read-only.
    {ERROR_ACCESS_DENIED, Cause::accessDenied, kPathFileAccessError, kPathFileAccessError, kPathFileAccessError, kPathFileAccessError},
    {ERROR_INVALID_HANDLE, Cause::other, kPathFileAccessError, kPathFileAccessError, kPathFileAccessError, kPathFileAccessError},
    // Another program holds a sharing or lock restriction on the file.
    {ERROR_SHARING_VIOLATION, Cause::accessDenied, kPermissionDenied, kPermissionDenied, kPermissionDenied, kPermissionDenied},
    {ERROR_LOCK_VIOLATION, Cause::accessDenied, kPermissionDenied, kPermissionDenied, kPermissionDenied, kPermissionDenied},
    // The medium is write-protected.
    {ERROR_WRITE_PROTECT, Cause::other, kPermissionDenied, kPermissionDenied, kPermissionDenied, kPermissionDenied},
    // No more open files.
    {ERROR_TOO_MANY_OPEN_FILES, Cause::other, kTooManyFiles, kTooManyFiles, kTooManyFiles, kTooManyFiles},
    // No further directory entry when creating; a full disk when writing.
    {ERROR_CANNOT_MAKE, Cause::other, kPathFileAccessError, kTooManyFiles, kPathFileAccessError, kPathFileAccessError},
    {ERROR_DISK_FULL, Cause::other, kPathFileAccessError, kTooManyFiles, kDiskFull, kDiskFull},
    {ERROR_HANDLE_DISK_FULL, Cause::other, kPathFileAccessError, kTooManyFiles, kDiskFull, kDiskFull},
    // The position cannot be set.
    {ERROR_NEGATIVE_SEEK, Cause::other, kPathFileAccessError, kPathFileAccessError, kBadRecordNumber, kPathFileAccessError},
    {ERROR_SEEK_ON_DEVICE, Cause::other, kPathFileAccessError, kPathFileAccessError, kBadRecordNumber, kPathFileAccessError},
    {ERROR_INVALID_PARAMETER, Cause::other, kPathFileAccessError, kPathFileAccessError, kBadRecordNumber, kPathFileAccessError},
    {ERROR_NOT_ENOUGH_MEMORY, Cause::other, kOutOfMemory, kOutOfMemory, kOutOfMemory, kOutOfMemory},
    {ERROR_OUTOFMEMORY, Cause::other, kOutOfMemory, kOutOfMemory, kOutOfMemory, kOutOfMemory},
    // Device failures: the drive or unit does not exist, a write fault, the
    // drive is not ready, a medium the drive does not know, any other fault.
    {ERROR_INVALID_DRIVE, Cause::other, kDeviceUnavailable, kDeviceUnavailable, kDeviceUnavailable, kDeviceUnavailable},
    {ERROR_BAD_UNIT, Cause::other, kDeviceUnavailable, kDeviceUnavailable, kDeviceUnavailable, kDeviceUnavailable},
    {ERROR_DEV_NOT_EXIST, Cause::other, kDeviceUnavailable, kDeviceUnavailable, kDeviceUnavailable, kDeviceUnavailable},
    {ERROR_WRITE_FAULT, Cause::other, kDeviceFault, kDeviceFault, kDeviceFault, kDeviceFault},
    {ERROR_NOT_READY, Cause::other, kDiskNotReady, kDiskNotReady, kDiskNotReady, kDiskNotReady},
    {ERROR_UNRECOGNIZED_MEDIA, Cause::other, kDiskMediaError, kDiskMediaError, kDiskMediaError, kDiskMediaError},
    {ERROR_CRC, Cause::other, kDeviceIoError, kDeviceIoError, kDeviceIoError, kDeviceIoError},
    {ERROR_SEEK, Cause::other, kDeviceIoError, kDeviceIoError, kDeviceIoError, kDeviceIoError},
    {ERROR_SECTOR_NOT_FOUND, Cause::other, kDeviceIoError, kDeviceIoError, kDeviceIoError, kDeviceIoError},
    {ERROR_READ_FAULT, Cause::other, kDeviceIoError, kDeviceIoError, kDeviceIoError, kDeviceIoError},
    {ERROR_GEN_FAILURE, Cause::other, kDeviceIoError, kDeviceIoError, kDeviceIoError, kDeviceIoError},
    {ERROR_IO_DEVICE, Cause::other, kDeviceIoError, kDeviceIoError, kDeviceIoError, kDeviceIoError},
};

}  // namespace

FileOutcome fileFailure(FileOperation operation, int errorCode) {
  return lookUpFileFailure(kRows, operation, static_cast<long>(static_cast<DWORD>(errorCode)));
}

}  // namespace vexdrift::platform
