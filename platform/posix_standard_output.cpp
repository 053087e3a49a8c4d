#include <errno.h>
#include <unistd.h>

#include "platform/standard_output.h"

namespace vexdrift::platform {

namespace {
class FileDescriptorSink : public ByteSink {
 public:
  void write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // a full disk or a closed pipe: the run goes on
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
};
}  // namespace

ByteSink& standardOutput() {
  static FileDescriptorSink sink;
  return sink;
}

}  // namespace vexdrift::platform
