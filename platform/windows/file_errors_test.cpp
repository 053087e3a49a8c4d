/*
 * Checks the Windows error table from outside, by passing codes to fileFailure and comparing the
 * fault that comes back. The expected pairs are written out again here, not taken from the table,
 * so a row changed on one side alone makes the test fail. A row added only to the table goes
 * unnoticed until its pair is added here too.
 */
#include "platform/file_errors.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace vexdrift::platform {
namespace {

TEST(WindowsFileErrorsTest, EachErrorCodeNamesItsFault) {
  struct Row {
    DWORD code;
    FileFault fault;
  };
  // Each element names Row because the loop takes its list's type from the elements, and bare
  // braces would give it none. The last pair covers the lookup's fallback, so its code must stay
  // one that has no row in the table.
  for (const Row& row : {
           Row{ERROR_FILE_NOT_FOUND, FileFault::missing},
           Row{ERROR_PATH_NOT_FOUND, FileFault::pathMissing},
           Row{ERROR_INVALID_NAME, FileFault::pathMissing},
           Row{ERROR_FILENAME_EXCED_RANGE, FileFault::pathMissing},
           Row{ERROR_ACCESS_DENIED, FileFault::accessDenied},
           Row{ERROR_INVALID_HANDLE, FileFault::wrongHandle},
           Row{ERROR_SHARING_VIOLATION, FileFault::sharingViolation},
           Row{ERROR_LOCK_VIOLATION, FileFault::sharingViolation},
           Row{ERROR_WRITE_PROTECT, FileFault::writeProtected},
           Row{ERROR_TOO_MANY_OPEN_FILES, FileFault::tooManyOpenFiles},
           Row{ERROR_CANNOT_MAKE, FileFault::noDirectoryEntry},
           Row{ERROR_DISK_FULL, FileFault::noSpace},
           Row{ERROR_HANDLE_DISK_FULL, FileFault::noSpace},
           Row{ERROR_NEGATIVE_SEEK, FileFault::notSeekable},
           Row{ERROR_SEEK_ON_DEVICE, FileFault::notSeekable},
           Row{ERROR_INVALID_PARAMETER, FileFault::notSeekable},
           Row{ERROR_NOT_ENOUGH_MEMORY, FileFault::noMemory},
           Row{ERROR_OUTOFMEMORY, FileFault::noMemory},
           Row{ERROR_INVALID_DRIVE, FileFault::deviceMissing},
           Row{ERROR_BAD_UNIT, FileFault::deviceMissing},
           Row{ERROR_DEV_NOT_EXIST, FileFault::deviceMissing},
           Row{ERROR_WRITE_FAULT, FileFault::writeFault},
           Row{ERROR_NOT_READY, FileFault::notReady},
           Row{ERROR_UNRECOGNIZED_MEDIA, FileFault::unknownMedium},
           Row{ERROR_CRC, FileFault::ioError},
           Row{ERROR_SEEK, FileFault::ioError},
           Row{ERROR_SECTOR_NOT_FOUND, FileFault::ioError},
           Row{ERROR_READ_FAULT, FileFault::ioError},
           Row{ERROR_GEN_FAILURE, FileFault::ioError},
           Row{ERROR_IO_DEVICE, FileFault::ioError},
           Row{ERROR_ALREADY_EXISTS, FileFault::other},  // any code without a row of its own
       }) {
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every wrong pair, and the
    // added text tells which code failed.
    EXPECT_EQ(fileFailure(static_cast<int>(row.code)).fault, row.fault) << "error " << row.code;
  }
}

}  // namespace
}  // namespace vexdrift::platform
