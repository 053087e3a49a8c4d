#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/standard_streams.h"

namespace vexdrift::platform {

void openMissingStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is `fd` itself: the ones below are open.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened == fd) continue;
    if (opened >= 0) {
      dup2(opened, fd);
      ::close(opened);
      continue;
    }
    // Without /dev/null the data file could become one of them: do nothing
    // at all rather than write the report into it.
    _exit(kNoNullDeviceStatus);
  }
}

}  // namespace vexdrift::platform
