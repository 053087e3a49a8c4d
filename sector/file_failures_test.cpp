/*
 * Checks the failure lookup against a second table written out in plain numbers, and the access
 * mode decision against its three accepted faults. Both tests lean on the numbering of FileFault,
 * with other as its last value: one compares the row count with it, the other loops up to it.
 */
#include "sector/file_failures.h"

#include <gtest/gtest.h>

#include "services/run_error.h"

namespace vexdrift {
namespace {

using platform::FileFault;

TEST(FileFailuresTest, EveryRefusalEndsWithItsRunError) {
  // Fault: the run error of an open, a create, a read or write, a close.
  struct Row {
    FileFault fault;
    int open, create, transfer, close;
  };
  // Literal numbers make a changed error constant fail here as well as a changed table entry. The
  // row for other has no counterpart in kRows and so exercises the fallback to 75. A fault added
  // ahead of other raises its value, and the size check then fails until a row is added here.
  const Row rows[] = {
      {FileFault::directoryUnknown, 68, 68, 75, 75},
      {FileFault::pathMissing, 76, 76, 75, 75},
      {FileFault::noDirectoryEntry, 75, 67, 75, 75},
      {FileFault::missing, 53, 53, 75, 75},
      {FileFault::linkToNothing, 53, 53, 75, 75},
      {FileFault::sharingViolation, 70, 70, 70, 70},
      {FileFault::lockViolation, 70, 70, 70, 70},
      {FileFault::accessDenied, 75, 75, 75, 75},
      {FileFault::untrusted, 75, 75, 75, 75},
      {FileFault::readOnlyFileSystem, 75, 75, 70, 70},
      {FileFault::writeProtected, 70, 70, 70, 70},
      {FileFault::wrongHandle, 75, 75, 75, 75},
      {FileFault::noMemory, 7, 7, 7, 7},
      {FileFault::notSeekable, 75, 75, 63, 75},
      {FileFault::noSpace, 75, 67, 61, 61},
      {FileFault::tooLarge, 75, 75, 61, 61},
      {FileFault::tooManyOpenFiles, 67, 67, 67, 67},
      {FileFault::deviceMissing, 68, 68, 68, 68},
      {FileFault::notReady, 71, 71, 71, 71},
      {FileFault::unknownMedium, 72, 72, 72, 72},
      {FileFault::writeFault, 25, 25, 25, 25},
      {FileFault::ioError, 57, 57, 57, 57},
      {FileFault::other, 75, 75, 75, 75},
  };
  for (const Row& row : rows) {
    // The four step checks look alike in a failure report, so the trace adds the fault's number to
    // tell which row failed.
    SCOPED_TRACE(::testing::Message() << "fault " << static_cast<int>(row.fault));
    EXPECT_EQ(runErrorOf(FileStep::open, row.fault), row.open);
    EXPECT_EQ(runErrorOf(FileStep::create, row.fault), row.create);
    EXPECT_EQ(runErrorOf(FileStep::transfer, row.fault), row.transfer);
    EXPECT_EQ(runErrorOf(FileStep::close, row.fault), row.close);
    EXPECT_FALSE(errorMessage(row.open).empty());
  }
  // Every fault has its row (FileFault::none aside).
  EXPECT_EQ(std::size(rows), static_cast<std::size_t>(FileFault::other));
}

TEST(FileFailuresTest, OnlyADeniedAccessTriesTheNextMode) {
  // Starting at 1 leaves out none. A new fault numbered below other is covered without an edit and
  // is expected not to try the next mode.
  for (int f = 1; f <= static_cast<int>(FileFault::other); ++f) {
    const auto fault = static_cast<FileFault>(f);
    EXPECT_EQ(triesNextAccessMode(fault), fault == FileFault::accessDenied ||
                                              fault == FileFault::readOnlyFileSystem ||
                                              fault == FileFault::sharingViolation)
        << f;
  }
}

}  // namespace
}  // namespace vexdrift
