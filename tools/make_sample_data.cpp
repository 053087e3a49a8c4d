// make-sample-data: writes a plausible twdata.dat for trying the program out
// and for its tests.
//
//   make-sample-data [--output FILE] [--seed N] [--occupied N]
//                    [--only-free SECTOR] [--none-free] [--trailer BYTES]
//
// The file holds the 19152 bytes that come before sector 1's record, then
// the 126-byte records of sectors 1 to 1000. Every byte outside the five
// fields the program sets is given a varied value, so a changed byte shows.
//   --output FILE        where to write (default twdata.dat)
//   --seed N             seed of the filler bytes and of the choice of sectors
//   --occupied N         how many sectors hold fighters (default 300)
//   --only-free SECTOR   every sector holds fighters except this one
//   --none-free          every sector holds fighters
//   --trailer BYTES      append this many bytes of game data after sector 1000
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kRecord = 126;
constexpr std::size_t kHeader = 19152;
constexpr int kSectors = 1000;

constexpr const char* kUsage =
    "usage: make-sample-data [--output FILE] [--seed N] [--occupied N]\n"
    "                        [--only-free SECTOR] [--none-free] [--trailer BYTES]\n";

[[noreturn]] void usage(const char* problem) {
  std::fprintf(stderr, "make-sample-data: %s\n", problem);
  std::fputs(kUsage, stderr);
  std::exit(2);
}

long number(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || value < 0) usage("expected a whole number");
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  std::string output = "twdata.dat";
  unsigned long seed = 2002;
  long occupied = 300, onlyFree = 0, trailer = 0;
  bool noneFree = false, occupiedGiven = false, onlyFreeGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      std::fputs(kUsage, stdout);
      std::fputs(
          "Writes a sample twdata.dat: varied bytes, with the fighter count of\n"
          "each of the 1000 sectors set (by default 300 of them occupied).\n"
          "  --output FILE        where to write (default twdata.dat)\n"
          "  --seed N             seed of the filler bytes and of the choice of sectors\n"
          "  --occupied N         how many sectors hold fighters (default 300)\n"
          "  --only-free SECTOR   every sector holds fighters except this one\n"
          "  --none-free          every sector holds fighters\n"
          "  --trailer BYTES      append this many bytes of game data after sector 1000\n",
          stdout);
      return 0;
    }
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage("missing value");
      return argv[++i];
    };
    if (option == "--output")
      output = value();
    else if (option == "--seed")
      seed = static_cast<unsigned long>(number(value()));
    else if (option == "--occupied")
      occupied = number(value()), occupiedGiven = true;
    else if (option == "--only-free")
      onlyFree = number(value()), onlyFreeGiven = true;
    else if (option == "--none-free")
      noneFree = true;
    else if (option == "--trailer")
      trailer = number(value());
    else
      usage(("unknown option " + option).c_str());
  }
  if (occupied > kSectors) usage("--occupied is at most 1000");
  if (onlyFreeGiven && (onlyFree < 1 || onlyFree > kSectors))
    usage("--only-free takes a sector from 1 to 1000");
  if (static_cast<int>(noneFree) + static_cast<int>(onlyFreeGiven) +
          static_cast<int>(occupiedGiven) >
      1)
    usage("--occupied, --only-free and --none-free exclude each other");

  std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
  std::vector<std::uint8_t> data(kHeader + kSectors * kRecord);
  for (auto& byte : data) byte = static_cast<std::uint8_t>(random());

  std::vector<bool> holdsFighters(kSectors + 1, false);
  if (noneFree || onlyFree) {
    for (int s = 1; s <= kSectors; ++s) holdsFighters[s] = s != onlyFree;
  } else {
    for (long placed = 0; placed < occupied;) {
      const int s = 1 + static_cast<int>(random() % kSectors);
      if (!holdsFighters[s]) {
        holdsFighters[s] = true;
        ++placed;
      }
    }
  }
  for (int s = 1; s <= kSectors; ++s) {
    std::uint8_t* record = data.data() + kHeader + (s - 1) * kRecord;
    int count = 0;
    if (holdsFighters[s]) {
      count = 1 + static_cast<int>(random() % 5000);
      if (s % 97 == 0) count = -1;  // counts that are not positive still mean occupied
    }
    record[104] = static_cast<std::uint8_t>(count & 0xFF);
    record[105] = static_cast<std::uint8_t>((count >> 8) & 0xFF);
  }
  // The trailer's bytes come last from the generator, so a seed chooses the
  // same sectors whatever the trailer.
  for (long i = 0; i < trailer; ++i) data.push_back(static_cast<std::uint8_t>(random()));

  std::FILE* file = std::fopen(output.c_str(), "wb");
  if (!file || std::fwrite(data.data(), 1, data.size(), file) != data.size() ||
      std::fclose(file) != 0) {
    std::fprintf(stderr, "make-sample-data: cannot write %s: %s\n", output.c_str(),
                 std::strerror(errno));
    return 1;
  }
  return 0;
}
