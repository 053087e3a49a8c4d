#include <windows.h>

#include "platform/standard_output.h"

namespace vexdrift::platform {

namespace {
class HandleSink : public ByteSink {
 public:
  void write(std::string_view bytes) override {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    while (!bytes.empty()) {
      DWORD written = 0;
      if (!WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
          written == 0)
        return;  // a full disk or a closed pipe: the run goes on
      bytes.remove_prefix(written);
    }
  }
};
}  // namespace

const std::string_view kTextLineEnd = "\r\n";

ByteSink& standardOutput() {
  static HandleSink sink;
  return sink;
}

}  // namespace vexdrift::platform
