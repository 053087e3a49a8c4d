// show-sector: shows which sector records differ between two copies of
// twdata.dat, with the five fields vexdrift sets, before and after.
//
//   show-sector BEFORE AFTER
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Loads both copies whole, then walks sectors 1 to 1000 and compares their records byte by byte. A
// record that differs anywhere is decoded from each copy and printed as a before and after pair.
// Bytes outside those records are not compared; only a difference in total length is reported.
constexpr std::size_t kRecord = 126;
constexpr std::size_t kFirstRecord = 19152;

// The whole file; a file that cannot be opened or read is an error
// (status 1), never an empty copy that every sector seems to differ from.
std::vector<unsigned char> load(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
  if (!in.is_open() || in.bad()) {
    std::fprintf(stderr, "show-sector: cannot read %s\n", path);
    std::exit(1);
  }
  return bytes;
}

struct Fields {
  int noticeLength, fighterCount, fighterOwner, fighterMode;
  std::string notice;
};

Fields fieldsOf(const std::vector<unsigned char>& file, int sector) {
  unsigned char r[kRecord] = {};
  const std::size_t start = kFirstRecord + (sector - 1) * kRecord;
  // Bytes past the end of a short file stay zero, so a cut-off record still decodes, with zeros
  // for what is absent.
  for (std::size_t i = 0; i < kRecord && start + i < file.size(); ++i) r[i] = file[start + i];
  auto int16 = [&](std::size_t at) {
    // Low byte first, then sign-extended: bytes FF FF give -1, not 65535.
    return static_cast<int>(static_cast<std::int16_t>(r[at] | (r[at + 1] << 8)));
  };
  std::string notice;
  // All 41 text bytes are shown whatever the length byte in r[42] says, so leftovers past the
  // notice's end are visible too.
  for (std::size_t i = 43; i < 84; ++i)
    notice += (r[i] >= 32 && r[i] < 127) ? static_cast<char>(r[i]) : '.';
  return {r[42], int16(104), int16(110), int16(118), notice};
}

void print(const char* label, const Fields& f) {
  std::printf(
      "  %-7s fighterCount %6d  fighterOwner %5d  fighterMode %6d  noticeLength %3d\n"
      "          noticeText \"%s\"\n",
      label, f.fighterCount, f.fighterOwner, f.fighterMode, f.noticeLength, f.notice.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: show-sector BEFORE AFTER\n");
    return 2;
  }
  const auto before = load(argv[1]);
  const auto after = load(argv[2]);
  int changed = 0;
  for (int sector = 1; sector <= 1000; ++sector) {
    const std::size_t start = kFirstRecord + (sector - 1) * kRecord;
    bool differs = false;
    // A byte past the end counts as -1, which no real byte equals: absent differs even from zero,
    // while absent in both copies counts as equal.
    for (std::size_t i = start; i < start + kRecord; ++i)
      differs |= (i < before.size() ? before[i] : -1) != (i < after.size() ? after[i] : -1);
    if (!differs) continue;
    ++changed;
    std::printf("Sector %d changed (record at byte offset %zu):\n", sector, start);
    print("before", fieldsOf(before, sector));
    print("after", fieldsOf(after, sector));
  }
  if (changed == 0) std::printf("No sector record changed.\n");
  if (before.size() != after.size())
    std::printf("File length %zu -> %zu bytes.\n", before.size(), after.size());
  return 0;
}
