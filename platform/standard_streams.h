#pragma once
// Standard input, output and error at start.

namespace vexdrift::platform {

// Makes sure the three standard streams are open before the program opens
// anything else. A script or a service manager may start the program with
// one of them closed; the next file opened would then take its place, and
// the report written to standard output would land in the game's data
// file. A closed one is opened on the null device.
void openMissingStandardStreams();

}  // namespace vexdrift::platform
