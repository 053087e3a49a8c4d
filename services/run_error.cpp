/*
 * Raises numbered run errors and turns them into report text and process exit statuses. The number
 * travels inside the thrown RunError; the site beside it comes from the raiser or from atStep on
 * the way out. failureReport and exitStatusOf both read the site, so they belong after the catch,
 * once it is settled.
 */
#include "services/run_error.h"

#include <utility>

namespace vexdrift {

std::string_view errorMessage(int number) {
  static constexpr std::pair<int, std::string_view> kMessages[] = {
      {kIllegalFunctionCall, "Illegal function call"},
      {kOverflow, "Overflow"},
      {kOutOfMemory, "Out of memory"},
      {kTypeMismatch, "Type mismatch"},
      {kDeviceFault, "Device fault"},
      {kBadFileNumber, "Bad file name or number"},
      {kFileNotFound, "File not found"},
      {kFileAlreadyOpen, "File already open"},
      {kDeviceIoError, "Device I/O error"},
      {kDiskFull, "Disk full"},
      {kBadRecordNumber, "Bad record number"},
      {kTooManyFiles, "Too many files"},
      {kDeviceUnavailable, "Device unavailable"},
      {kPermissionDenied, "Permission denied"},
      {kDiskNotReady, "Disk not ready"},
      {kDiskMediaError, "Disk-media error"},
      {kPathFileAccessError, "Path/File access error"},
      {kPathNotFound, "Path not found"},
  };
  for (const auto& [n, text] : kMessages)
    if (n == number) return text;
  return "Unprintable error";
}

void raiseRunError(int number) { throw RunError{number}; }

void raiseRunErrorAt(int number, FailureSite site) { throw RunError{number, site, true}; }

namespace {
void appendHex4(std::string& out, unsigned value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Highest digit first and always four digits: 0x114 gives 0114, and bits above the low sixteen
  // are dropped.
  for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}
}  // namespace

std::string failureReport(const RunError& error) {
  std::string report = "\r\n";
  report += errorMessage(error.number);
  report += " in ";
  report += "module ";
  // With the next piece's leading blank this makes two blanks.
  report += "VEXDRFT ";
  report += " at address ";
  appendHex4(report, kFailureBlock);
  report += ':';
  appendHex4(report, static_cast<unsigned>(error.site));
  report += "\r\n";
  return report;
}

int exitStatusOf(RunEnd how) {
  switch (how) {
    case RunEnd::completed: return 0;
    case RunEnd::invalidParameters: return 2;
    case RunEnd::noFreeSector: return 1;
  }
  return 1;
}

int exitStatusOf(const RunError& error) {
  // The site outranks the number: error 57 raised at recordClose gives 3, not 57.
  if (error.site == FailureSite::recordUnconfirmed || error.site == FailureSite::recordClose)
    return kOutcomeUnknownStatus;
  // Numbers outside 1 to 255 become 255, so neither 0 nor 256 can end as status 0, success.
  return error.number >= 1 && error.number <= 255 ? error.number : 255;
}

}  // namespace vexdrift
