#pragma once
// Shared by the sector tests: data files with chosen fighter counts, and
// generator states that give a chosen draw.
#include <cstdint>
#include <vector>

#include "testing/scratch_directory.h"

namespace vexdrift::testing {

inline constexpr std::size_t kFileSize = 19152 + 1000 * 126;

inline std::size_t recordOffset(int sector) { return static_cast<std::size_t>(sector + 151) * 126; }

// A full data file with varied bytes, each sector's fighter count set by `count`.
template <typename CountOf>
std::vector<std::uint8_t> dataFile(CountOf count) {
  std::vector<std::uint8_t> bytes(kFileSize);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>((i * 7 + 3) % 253);
  for (int s = 1; s <= 1000; ++s) {
    const auto c = static_cast<std::uint16_t>(count(s));
    bytes[recordOffset(s) + 104] = static_cast<std::uint8_t>(c & 0xFF);
    bytes[recordOffset(s) + 105] = static_cast<std::uint8_t>(c >> 8);
  }
  return bytes;
}

// The state whose next draw is k / 2^24: the generator run backwards.
inline std::uint32_t stateBefore(std::uint32_t k) {
  std::uint32_t inverse = 1;  // of 0xFD43FD mod 2^24, by Newton's iteration
  for (int i = 0; i < 5; ++i) inverse *= 2 - 0xFD43FDu * inverse;
  return ((k - 0xC39EC3u) * inverse) & 0xFFFFFFu;
}

}  // namespace vexdrift::testing
