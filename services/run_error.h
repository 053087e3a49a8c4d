#pragma once
// Run errors: numbered failures that end the run.
//
// A failing operation calls raiseRunError, which throws RunError. Only the
// step of the main sequence it arises in touches it on its way, to give it
// the step's site; the process entry catches it, writes the failure report
// and runs the end procedure. A normal end (RunEnd) is returned to it
// instead.
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

namespace vexdrift {

inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOverflow = 6;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kTypeMismatch = 13;
inline constexpr int kDeviceFault = 25;
inline constexpr int kBadFileNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kBadRecordNumber = 63;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kDiskMediaError = 72;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;

// The message of a run error number; "Unprintable error" for one without.
std::string_view errorMessage(int number);

// The places of the run where a run error can arise. The value is the second
// group of the location in the failure report, so a report tells them apart.
enum class FailureSite : std::uint16_t {
  start = 0x0010,
  banner = 0x0030,
  sectorSearch = 0x0080,
  sectorLine = 0x0090,
  fighterCount = 0x00B0,
  deployment = 0x00D0,
  reportLines = 0x00E0,
  recordWrite = 0x0110,
  // The read-back after the write failed, and so did the look that was to
  // tell whether the old record or the deployment is there: the record may
  // or may not be in the file.
  recordUnconfirmed = 0x0114,
  recordClose = 0x0118,  // after the write: the record is in the file, the close failed
  closingLines = 0x0120,
};
// The block of the program that holds every failing step: the first group.
inline constexpr std::uint16_t kFailureBlock = 0x1A2F;

struct RunError {
  int number;
  FailureSite site = FailureSite::start;
  // The site was given where the error was raised, and no step changes it.
  bool siteFixed = false;
};

// The exit status of a run that cannot tell whether its deployment is in
// the file (sites recordUnconfirmed and recordClose): neither success nor
// one of the failures that leave the file as it was.
inline constexpr int kOutcomeUnknownStatus = 3;

// How a run ends when no run error ends it.
enum class RunEnd {
  completed,          // every step done: exit status 0
  invalidParameters,  // no "M:" marker: exit status 2
  noFreeSector,       // the search gave up: exit status 1
};

// Ends the run with run error `number`, at the site of the step it is
// raised in (see atStep).
[[noreturn]] void raiseRunError(int number);
// Ends the run with run error `number` at `site`, whatever step it is
// raised in: for a failure whose place tells more than its step.
[[noreturn]] void raiseRunErrorAt(int number, FailureSite site);

// Runs one step of the main sequence and returns what it returns: a run
// error raised in it, and a lack of memory (run error 7), are reported at
// the step's `site`. Steps do not nest.
template <typename Step>
decltype(auto) atStep(FailureSite site, Step&& step) {
  try {
    return step();
  } catch (RunError& error) {
    if (!error.siteFixed) error.site = site;
    throw;
  } catch (const std::bad_alloc&) {
    throw RunError{kOutOfMemory, site};
  }
}

// The report of a run error as it is written to standard output:
// CR LF, message, " in module VEXDRFT  at address XXXX:XXXX", CR LF.
std::string failureReport(const RunError& error);

// The exit status of each end, so scripts can tell success from failure.
int exitStatusOf(RunEnd how);
int exitStatusOf(const RunError& error);

}  // namespace vexdrift
