#include "platform/standard_streams.h"

namespace vexdrift::platform {

// Windows does not hand a closed standard stream's handle to the next file
// opened: a missing standard output is a null handle, and what is written
// to it goes nowhere. Nothing to do.
void openMissingStandardStreams() {}

}  // namespace vexdrift::platform
