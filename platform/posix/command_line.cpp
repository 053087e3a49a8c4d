/*
 * Joins the arguments from index 1, leaving out the program's name in argv[0].
 */
#include "platform/command_line.h"

namespace vexdrift::platform {

std::string commandLineTail(int argc, char** argv) { return joinedArguments(argc, argv, 1); }

}  // namespace vexdrift::platform
