#pragma once
// The terminfo database, kept apart: its header defines macros (rows,
// columns, lines, ...) that would clash with ordinary names.
#include <string>

namespace vexdrift::platform::terminfo {

// Loads the description of $TERM for the terminal on `fd`; false when
// terminfo does not know it.
bool setUp(int fd);
// A string capability, or null when the terminal lacks it.
const char* string(const char* name);
// A numeric capability, or -1.
int number(const char* name);
// A capability with its parameters filled in.
const char* format(const char* capability, int first, int second = 0);
// Appends a capability to `out`, with the padding tputs adds.
void append(std::string& out, const char* sequence);

}  // namespace vexdrift::platform::terminfo
