/*
 * Checks fileFailure against a list of errno codes and expected faults, kept separately from the
 * table it looks them up in, so changing a fault there fails here until the pair follows.
 */
#include "platform/file_errors.h"

#include <errno.h>
#include <gtest/gtest.h>

namespace vexdrift::platform {
namespace {

TEST(PosixFileErrorsTest, EachErrorCodeNamesItsFault) {
  struct Row {
    int code;
    FileFault fault;
  };
  // Each element spells out Row because a range-for cannot deduce a type from bare braces.
  // ENOMEDIUM and EMEDIUMTYPE must be defined by errno.h, as on Linux.
  for (const Row& row : {
           Row{ENOENT, FileFault::missing},
           Row{ENOTDIR, FileFault::pathMissing},
           Row{ENAMETOOLONG, FileFault::pathMissing},
           Row{EACCES, FileFault::accessDenied},
           Row{EPERM, FileFault::accessDenied},
           Row{EROFS, FileFault::readOnlyFileSystem},
           Row{EBADF, FileFault::wrongHandle},
           Row{EAGAIN, FileFault::lockViolation},
           Row{ETXTBSY, FileFault::sharingViolation},
           Row{EISDIR, FileFault::other},
           Row{ELOOP, FileFault::other},
           Row{EMFILE, FileFault::tooManyOpenFiles},
           Row{ENFILE, FileFault::tooManyOpenFiles},
           Row{ENOSPC, FileFault::noSpace},
           Row{EDQUOT, FileFault::noSpace},
           Row{EFBIG, FileFault::tooLarge},
           Row{ESPIPE, FileFault::notSeekable},
           Row{EINVAL, FileFault::notSeekable},
           Row{EOVERFLOW, FileFault::notSeekable},
           Row{ENOMEM, FileFault::noMemory},
           Row{ENXIO, FileFault::deviceMissing},
           Row{ENODEV, FileFault::deviceMissing},
           Row{ENOMEDIUM, FileFault::notReady},
           Row{EMEDIUMTYPE, FileFault::unknownMedium},
           Row{EIO, FileFault::ioError},
           Row{EXDEV, FileFault::other},  // any code without a row of its own
       }) {
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every wrong code; the
    // errno number tells them apart, as they all fail on this line.
    EXPECT_EQ(fileFailure(row.code).fault, row.fault) << "errno " << row.code;
  }
}

}  // namespace
}  // namespace vexdrift::platform
