#pragma once
// Standard input, output and error at start.

namespace vexdrift::platform {

// Makes sure the three standard streams are open before the program opens
// anything else. A script or a service manager may start the program with
// one of them closed; the next file opened would then take its place, and
// the report written to standard output would land in the game's data
// file. A closed one is opened on the null device. Where there is none to
// open (a bare chroot), the process ends at once, having done nothing,
// with kNoNullDeviceStatus.
void openMissingStandardStreams();

// The status of run error 68, "Device unavailable": it can be read as no
// other end of a run (status 1 is "no free sector found").
inline constexpr int kNoNullDeviceStatus = 68;

}  // namespace vexdrift::platform
