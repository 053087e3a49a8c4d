#pragma once
// Writing all of a byte string to a file descriptor.
#include <errno.h>
#include <unistd.h>

#include <string_view>

namespace vexdrift::platform {

// Writes `bytes` in as few calls as the descriptor allows. A refused write
// (a full disk, a closed pipe) ends it quietly: the caller goes on as if the
// bytes had been written.
inline void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace vexdrift::platform
