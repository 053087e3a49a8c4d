/*
 * Supplies the Windows wording for the guide's name and place.
 */
#include "platform/documents.h"

namespace vexdrift::platform {

const std::string_view kGuideName = "VEXDRIFT.TXT, beside vexdrift.exe";

}  // namespace vexdrift::platform
