// libtinfo linked into the program, shared or static.
#include "platform/posix/terminal/terminfo_functions.h"

namespace vexdrift::platform::terminfo {

const Functions* functions() {
  static const Functions linked{&::setupterm, &::tigetstr, &::tigetnum, &::tiparm, &::tputs};
  return &linked;
}

}  // namespace vexdrift::platform::terminfo
