#pragma once
// The PC's colour numbers (bits 0-2 of an attribute) in the order of the
// ANSI colours of terminals: the PC swaps blue and red, and cyan and brown
// (yellow). Bit 3, bright, is the same on both.

namespace vexdrift::platform {

inline constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace vexdrift::platform
