#include <errno.h>

#include "platform/file_errors.h"
#include "services/run_error.h"

namespace vexdrift::platform {

namespace {

using Cause = FileOutcome::Cause;

// One row per errno value: the cause, then the run error for an open, a
// create, a read or write, and a close.
constexpr FileErrorRow kRows[] = {
    // The file is not there: created when the open finds it missing; gone
    // again while it is created.
    {ENOENT, Cause::missing, 0, kFileNotFound, kPathFileAccessError, kPathFileAccessError},
    // A part of the path is not a directory.
    {ENOTDIR, Cause::other, kPathNotFound, kPathNotFound, kPathFileAccessError, kPathFileAccessError},
    {ENAMETOOLONG, Cause::other, kPathNotFound, kPathNotFound, kPathFileAccessError, kPathFileAccessError},
    // Access denied: the open tries write-only, then read-only. A write to a
    // file opened for reading only is refused with EBADF.
    {EACCES, Cause::accessDenied, kPathFileAccessError, kPathFileAccessError, kPathFileAccessError, kPathFileAccessError},
    {EPERM, Cause::accessDenied, kPathFileAccessError, kPathFileAccessError, kPathFileAccessError, kPathFileAccessError},
    {EBADF, Cause::other, kPathFileAccessError, kPathFileAccessError, kPathFileAccessError, kPathFileAccessError},
    // A read-only file system: access denied for the open; a write-protected
    // medium for a write.
    {EROFS, Cause::accessDenied, kPathFileAccessError, kPathFileAccessError, kPermissionDenied, kPermissionDenied},
    // A lock or a lease that another program holds and did not give up in
    // time: a lock violation, not a file the run may only read.
    {EAGAIN, Cause::other, kPermissionDenied, kPermissionDenied, kPermissionDenied, kPermissionDenied},
    {ETXTBSY, Cause::accessDenied, kPermissionDenied, kPermissionDenied, kPermissionDenied, kPermissionDenied},
    // twdata.dat is a directory.
    {EISDIR, Cause::other, kPathFileAccessError, kPathFileAccessError, kPathFileAccessError, kPathFileAccessError},
    {ELOOP, Cause::other, kPathFileAccessError, kPathFileAccessError, kPathFileAccessError, kPathFileAccessError},
    // No more open files for the process or the system.
    {EMFILE, Cause::other, kTooManyFiles, kTooManyFiles, kTooManyFiles, kTooManyFiles},
    {ENFILE, Cause::other, kTooManyFiles, kTooManyFiles, kTooManyFiles, kTooManyFiles},
    // No room: no further directory entry when creating; a full disk when writing.
    {ENOSPC, Cause::other, kPathFileAccessError, kTooManyFiles, kDiskFull, kDiskFull},
    {EDQUOT, Cause::other, kPathFileAccessError, kTooManyFiles, kDiskFull, kDiskFull},
    // Past the largest file this process may write.
    {EFBIG, Cause::other, kPathFileAccessError, kPathFileAccessError, kDiskFull, kDiskFull},
    // The position cannot be set (a pipe, an offset beyond the file system's range).
    {ESPIPE, Cause::other, kPathFileAccessError, kPathFileAccessError, kBadRecordNumber, kPathFileAccessError},
    {EINVAL, Cause::other, kPathFileAccessError, kPathFileAccessError, kBadRecordNumber, kPathFileAccessError},
    {EOVERFLOW, Cause::other, kPathFileAccessError, kPathFileAccessError, kBadRecordNumber, kPathFileAccessError},
    {ENOMEM, Cause::other, kOutOfMemory, kOutOfMemory, kOutOfMemory, kOutOfMemory},
    // Device failures: a device that is not there, no medium in the drive,
    // a medium the drive does not know, any other failure of the hardware.
    {ENXIO, Cause::other, kDeviceUnavailable, kDeviceUnavailable, kDeviceUnavailable, kDeviceUnavailable},
    {ENODEV, Cause::other, kDeviceUnavailable, kDeviceUnavailable, kDeviceUnavailable, kDeviceUnavailable},
    {ENOMEDIUM, Cause::other, kDiskNotReady, kDiskNotReady, kDiskNotReady, kDiskNotReady},
    {EMEDIUMTYPE, Cause::other, kDiskMediaError, kDiskMediaError, kDiskMediaError, kDiskMediaError},
    {EIO, Cause::other, kDeviceIoError, kDeviceIoError, kDeviceIoError, kDeviceIoError},
};

}  // namespace

FileOutcome fileFailure(FileOperation operation, int errorCode) {
  return lookUpFileFailure(kRows, operation, errorCode);
}

}  // namespace vexdrift::platform
