/*
 * Passes bytes unchanged to the process's standard output and error, dropping whatever cannot be
 * delivered without reporting it.
 */
#include <windows.h>

#include "platform/standard_output.h"

namespace vexdrift::platform {

namespace {
class HandleSink : public ByteSink {
 public:
  explicit HandleSink(DWORD which) : which_(which) {}
  void write(std::string_view bytes) override {
    // Fetched anew on each call, so a later SetStdHandle takes effect here.
    const HANDLE out = GetStdHandle(which_);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    while (!bytes.empty()) {
      DWORD written = 0;
      if (!WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
          written == 0)
        return;  // a full disk or a closed pipe: the run goes on
      // WriteFile may accept only part: 3 of 10 bytes leaves 7 for another pass.
      bytes.remove_prefix(written);
    }
  }

 private:
  DWORD which_;
};
}  // namespace

const std::string_view kTextLineEnd = "\r\n";

ByteSink& standardOutput() {
  static HandleSink sink(STD_OUTPUT_HANDLE);
  return sink;
}

ByteSink& standardError() {
  static HandleSink sink(STD_ERROR_HANDLE);
  return sink;
}

}  // namespace vexdrift::platform
