/*
 * Gives the POSIX build its guide name, written as a manual page reference.
 */
#include "platform/documents.h"

namespace vexdrift::platform {

const std::string_view kGuideName = "vexdrift(1)";

}  // namespace vexdrift::platform
