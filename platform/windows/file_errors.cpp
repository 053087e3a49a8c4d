/*
 * Turns a Windows error code into the fault that the rest of the program works with, by a lookup
 * in one constant table. Several codes may lead to the same fault: ERROR_DISK_FULL and
 * ERROR_HANDLE_DISK_FULL both give noSpace.
 */
#include <windows.h>

#include "platform/file_errors.h"

namespace vexdrift::platform {

namespace {

using enum FileFault;

// One row per Windows error code.
constexpr FileErrorRow kRows[] = {
    {ERROR_FILE_NOT_FOUND, missing},
    {ERROR_PATH_NOT_FOUND, pathMissing},
    {ERROR_INVALID_NAME, pathMissing},
    {ERROR_FILENAME_EXCED_RANGE, pathMissing},
    // Also a directory named twdata.dat, and a write to a file opened for
    // reading only.
    {ERROR_ACCESS_DENIED, accessDenied},
    {ERROR_INVALID_HANDLE, wrongHandle},
    {ERROR_SHARING_VIOLATION, sharingViolation},
    {ERROR_LOCK_VIOLATION, sharingViolation},
    {ERROR_WRITE_PROTECT, writeProtected},
    {ERROR_TOO_MANY_OPEN_FILES, tooManyOpenFiles},
    {ERROR_CANNOT_MAKE, noDirectoryEntry},
    {ERROR_DISK_FULL, noSpace},
    {ERROR_HANDLE_DISK_FULL, noSpace},
    {ERROR_NEGATIVE_SEEK, notSeekable},
    {ERROR_SEEK_ON_DEVICE, notSeekable},
    {ERROR_INVALID_PARAMETER, notSeekable},
    {ERROR_NOT_ENOUGH_MEMORY, noMemory},
    {ERROR_OUTOFMEMORY, noMemory},
    {ERROR_INVALID_DRIVE, deviceMissing},
    {ERROR_BAD_UNIT, deviceMissing},
    {ERROR_DEV_NOT_EXIST, deviceMissing},
    {ERROR_WRITE_FAULT, writeFault},
    {ERROR_NOT_READY, notReady},
    {ERROR_UNRECOGNIZED_MEDIA, unknownMedium},
    {ERROR_CRC, ioError},
    {ERROR_SEEK, ioError},
    {ERROR_SECTOR_NOT_FOUND, ioError},
    {ERROR_READ_FAULT, ioError},
    {ERROR_GEN_FAILURE, ioError},
    {ERROR_IO_DEVICE, ioError},
};

}  // namespace

// The code comes in as an argument and GetLastError is not asked here, so a caller must fetch it
// before another Windows call can replace it. A code without a row, such as ERROR_ALREADY_EXISTS,
// gives FileFault::other.
FileOutcome fileFailure(int errorCode) {
  return lookUpFileFailure(kRows, static_cast<long>(static_cast<DWORD>(errorCode)));
}

}  // namespace vexdrift::platform
