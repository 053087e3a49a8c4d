// Feeds arbitrary bytes as what a terminal sends: read as keys at the key
// wait, one after another, until the bytes end; and looked at, from every
// position, as the answers to the program's questions (cursor position,
// cursor shown, cursor style). Every key must take at least one byte and
// never read past the end, every answer must lie within the bytes and say
// something in range; anything else (a crash, a sanitizer report, a trap)
// is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/posix/terminal/terminal_input.h"

namespace {

using namespace vexdrift::platform;

// The bytes in order, with no waiting: a byte that is not there is a
// time-out.
class Bytes : public ByteSource {
 public:
  explicit Bytes(std::string_view bytes) : bytes_(bytes) {}
  bool next(int, char& c) override {
    if (at_ >= bytes_.size()) return false;
    c = bytes_[at_++];
    return true;
  }
  std::size_t at() const { return at_; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  Bytes input(bytes);
  char first;
  while (input.next(0, first)) {
    const std::size_t before = input.at();
    const KeyRead key = readRestOfKey(input, static_cast<unsigned char>(first));
    check(key == KeyRead::other || key == KeyRead::mousePress);
    check(input.at() >= before && input.at() <= bytes.size());
  }
  check(input.at() == bytes.size());  // consumed as whole keys

  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::string_view rest = bytes.substr(i);
    CellPosition where{-1, -1};
    const std::size_t report = cursorReportAt(rest, &where);
    check(report <= rest.size());
    if (report > 0)
      check(where.row >= 0 && where.row <= 99999 && where.column >= 0 && where.column <= 99999);
    if (rest.size() >= kModeReportLength) {
      const int mode = cursorModeReport(rest.substr(0, kModeReportLength));
      check(mode >= -1 && mode <= 4);
    }
    int style = -1;
    const std::size_t styleReport = cursorStyleReportAt(rest, &style);
    check(styleReport <= rest.size());
    if (styleReport > 0) check(style >= 0 && style <= 6);
  }
  return 0;
}
