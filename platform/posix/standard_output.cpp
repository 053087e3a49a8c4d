#include "platform/standard_output.h"
#include "platform/posix/write_all.h"

namespace vexdrift::platform {

namespace {
class FileDescriptorSink : public ByteSink {
 public:
  void write(std::string_view bytes) override { writeAll(STDOUT_FILENO, bytes); }
};
}  // namespace

const std::string_view kTextLineEnd = "\n";

ByteSink& standardOutput() {
  static FileDescriptorSink sink;
  return sink;
}

}  // namespace vexdrift::platform
