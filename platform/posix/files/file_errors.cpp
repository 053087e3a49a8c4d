#include <errno.h>

#include "platform/file_errors.h"

namespace vexdrift::platform {

namespace {

using enum FileFault;

// One row per errno value.
constexpr FileErrorRow kRows[] = {
    {ENOENT, missing},
    {ENOTDIR, pathMissing},  // a part of the path is not a directory
    {ENAMETOOLONG, pathMissing},
    {EACCES, accessDenied},
    {EPERM, accessDenied},
    {EROFS, readOnlyFileSystem},
    {EBADF, wrongHandle},  // a write to a file opened for reading only
    // A lock or a lease that another program holds and did not give up in
    // time: a lock violation, not a file the run may only read.
    {EAGAIN, lockViolation},
    {ETXTBSY, sharingViolation},
    {EISDIR, other},  // twdata.dat is a directory
    {ELOOP, other},
    {EMFILE, tooManyOpenFiles},
    {ENFILE, tooManyOpenFiles},
    {ENOSPC, noSpace},
    {EDQUOT, noSpace},
    {EFBIG, tooLarge},
    {ESPIPE, notSeekable},
    {EINVAL, notSeekable},
    {EOVERFLOW, notSeekable},
    {ENOMEM, noMemory},
    {ENXIO, deviceMissing},  // also a FIFO without a reader, a socket
    {ENODEV, deviceMissing},
#ifdef ENOMEDIUM  // Linux's own: no medium in the drive, a medium it does not know
    {ENOMEDIUM, notReady},
#endif
#ifdef EMEDIUMTYPE
    {EMEDIUMTYPE, unknownMedium},
#endif
    {EIO, ioError},
};

}  // namespace

FileOutcome fileFailure(int errorCode) { return lookUpFileFailure(kRows, errorCode); }

}  // namespace vexdrift::platform
