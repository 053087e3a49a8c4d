/*
 * Turns a failed file step and its fault into a run error number by looking both up in a constant
 * table with one row per fault and one column per step. A fault without a row gets a general
 * access error, so the lookup yields a number for every input. The question of trying another
 * access mode is answered apart from the table, from the fault alone. Nothing here keeps state, so
 * the two functions can be called in any order.
 */
#include "sector/file_failures.h"

#include "services/run_error.h"

namespace vexdrift {

namespace {

using platform::FileFault;

// The rows of kRows are filled by position, and the four numbers share one type, so two swapped
// columns would still compile. Their order must stay open, create, transfer, close.
struct Row {
  FileFault fault;
  int open, create, transfer, close;
};

// The failure table of the data file, then the device failures every file
// operation may meet. An open that finds the file missing creates it; a
// missing file stands in the table for the later opens, which may not.
// clang-format off
constexpr Row kRows[] = {
    {FileFault::directoryUnknown, kDeviceUnavailable, kDeviceUnavailable, kPathFileAccessError, kPathFileAccessError},
    {FileFault::pathMissing, kPathNotFound, kPathNotFound, kPathFileAccessError, kPathFileAccessError},
    {FileFault::noDirectoryEntry, kPathFileAccessError, kTooManyFiles, kPathFileAccessError, kPathFileAccessError},
    {FileFault::missing, kFileNotFound, kFileNotFound, kPathFileAccessError, kPathFileAccessError},
    {FileFault::linkToNothing, kFileNotFound, kFileNotFound, kPathFileAccessError, kPathFileAccessError},
    {FileFault::sharingViolation, kPermissionDenied, kPermissionDenied, kPermissionDenied, kPermissionDenied},
    {FileFault::lockViolation, kPermissionDenied, kPermissionDenied, kPermissionDenied, kPermissionDenied},
    {FileFault::untrusted, kPathFileAccessError, kPathFileAccessError, kPathFileAccessError, kPathFileAccessError},
    {FileFault::accessDenied, kPathFileAccessError, kPathFileAccessError, kPathFileAccessError, kPathFileAccessError},
    {FileFault::readOnlyFileSystem, kPathFileAccessError, kPathFileAccessError, kPermissionDenied, kPermissionDenied},
    {FileFault::writeProtected, kPermissionDenied, kPermissionDenied, kPermissionDenied, kPermissionDenied},
    {FileFault::wrongHandle, kPathFileAccessError, kPathFileAccessError, kPathFileAccessError, kPathFileAccessError},
    {FileFault::noMemory, kOutOfMemory, kOutOfMemory, kOutOfMemory, kOutOfMemory},
    {FileFault::notSeekable, kPathFileAccessError, kPathFileAccessError, kBadRecordNumber, kPathFileAccessError},
    {FileFault::noSpace, kPathFileAccessError, kTooManyFiles, kDiskFull, kDiskFull},
    {FileFault::tooLarge, kPathFileAccessError, kPathFileAccessError, kDiskFull, kDiskFull},
    {FileFault::tooManyOpenFiles, kTooManyFiles, kTooManyFiles, kTooManyFiles, kTooManyFiles},
    {FileFault::deviceMissing, kDeviceUnavailable, kDeviceUnavailable, kDeviceUnavailable, kDeviceUnavailable},
    {FileFault::notReady, kDiskNotReady, kDiskNotReady, kDiskNotReady, kDiskNotReady},
    {FileFault::unknownMedium, kDiskMediaError, kDiskMediaError, kDiskMediaError, kDiskMediaError},
    {FileFault::writeFault, kDeviceFault, kDeviceFault, kDeviceFault, kDeviceFault},
    {FileFault::ioError, kDeviceIoError, kDeviceIoError, kDeviceIoError, kDeviceIoError},
};
// clang-format on

}  // namespace

int runErrorOf(FileStep step, FileFault fault) {
  // The first row with the fault decides, so a second row for the same fault would have no effect.
  // For example, noSpace gives kTooManyFiles at create but kDiskFull at transfer.
  for (const Row& row : kRows) {
    if (row.fault != fault) continue;
    switch (step) {
      case FileStep::open: return row.open;
      case FileStep::create: return row.create;
      case FileStep::transfer: return row.transfer;
      case FileStep::close: return row.close;
    }
  }
  // FileFault::none has no row either and would also come out as this error, so the result means
  // something only after a failure.
  return kPathFileAccessError;  // any other refusal
}

// This can't be derived from the run error: lockViolation ends an open with the same
// kPermissionDenied as sharingViolation, yet gives false here.
bool triesNextAccessMode(FileFault fault) {
  return fault == FileFault::accessDenied || fault == FileFault::readOnlyFileSystem ||
         fault == FileFault::sharingViolation;
}

}  // namespace vexdrift
