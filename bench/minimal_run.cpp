// The file work of one run and nothing else, as a yardstick for the whole
// program: open twdata.dat, read a sector's record, close, until a free one
// turns up; then open, read, write it back and close. No console, no
// parameters, no report.
#include <array>
#include <cstdint>
#include <memory>

#include "platform/file_system.h"

int main() {
  using namespace vexdrift::platform;
  FileSystem& fileSystem = realFileSystem();
  std::array<std::uint8_t, 126> record{};
  std::uint32_t state = 0x5EFF00;
  for (;;) {
    state = (state * 0xFD43FD + 0xC39EC3) & 0xFFFFFF;
    std::uint64_t sector = state * 1001ull / 16777216;
    if (sector == 0) sector = 500;
    const std::uint64_t offset = (sector + 151) * 126;
    std::unique_ptr<File> file;
    if (!fileSystem.open("twdata.dat", AccessMode::readWrite, file).ok()) return 1;
    std::size_t got = 0;
    file->readAt(offset, record, got);
    if (got < 106 || (record[104] == 0 && record[105] == 0)) {
      record[104] = 1;
      file->writeAt(offset, record, got);
      file->close();
      return 0;
    }
    file->close();
  }
}
