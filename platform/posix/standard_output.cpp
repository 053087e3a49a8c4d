/*
 * Hands out byte sinks for standard output and standard error, each passing its bytes straight to
 * writeAll.
 */
#include "platform/standard_output.h"
#include "platform/posix/write_all.h"

namespace vexdrift::platform {

namespace {
class FileDescriptorSink : public ByteSink {
 public:
  explicit FileDescriptorSink(int fd) : fd_(fd) {}
  void write(std::string_view bytes) override { writeAll(fd_, bytes); }

 private:
  int fd_;
};
}  // namespace

const std::string_view kTextLineEnd = "\n";

ByteSink& standardOutput() {
  // Made on the first call and shared by later ones, so the reference outlives the call.
  static FileDescriptorSink sink(STDOUT_FILENO);
  return sink;
}

ByteSink& standardError() {
  static FileDescriptorSink sink(STDERR_FILENO);
  return sink;
}

}  // namespace vexdrift::platform
