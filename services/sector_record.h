#pragma once
// The game's record of one sector in twdata.dat: 126 bytes, of which the
// program knows five fields. Every other byte belongs to the game and goes
// back exactly as it was read. Every floor of the program uses it: the
// data file reads and writes it, the deployment fills it in, the report
// shows its fields.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vexdrift {

inline constexpr std::size_t kSectorRecordSize = 126;

struct SectorRecord {
  // Field offsets within the record. Integers are little-endian two's complement.
  static constexpr std::size_t kNoticeLength = 42;  // 1 byte: always the field width, 41
  static constexpr std::size_t kNoticeText = 43;    // 41 bytes, filled with spaces
  static constexpr std::size_t kNoticeTextWidth = 41;
  static constexpr std::size_t kFighterCount = 104;  // signed 16-bit; 0 = no fighters
  static constexpr std::size_t kFighterOwner = 110;  // signed 16-bit owner code
  static constexpr std::size_t kFighterMode = 118;   // signed 16-bit formation code

  std::array<std::uint8_t, kSectorRecordSize> bytes{};

  std::int16_t fighterCount() const { return readInt16(kFighterCount); }
  std::int16_t fighterOwner() const { return readInt16(kFighterOwner); }
  std::int16_t fighterMode() const { return readInt16(kFighterMode); }
  void setFighterCount(std::int16_t value) { writeInt16(kFighterCount, value); }
  void setFighterOwner(std::int16_t value) { writeInt16(kFighterOwner, value); }
  void setFighterMode(std::int16_t value) { writeInt16(kFighterMode, value); }
  std::span<std::uint8_t> noticeLengthField() { return {bytes.data() + kNoticeLength, 1}; }
  std::span<std::uint8_t> noticeTextField() {
    return {bytes.data() + kNoticeText, kNoticeTextWidth};
  }

 private:
  std::int16_t readInt16(std::size_t at) const {
    return static_cast<std::int16_t>(bytes[at] | (bytes[at + 1] << 8));
  }
  void writeInt16(std::size_t at, std::int16_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    bytes[at] = static_cast<std::uint8_t>(bits & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>(bits >> 8);
  }
};

// Copies the first min(text length, width) characters of `text` into the
// field and fills the rest of it with spaces.
void storeFixedText(std::span<std::uint8_t> field, std::size_t width, std::string_view text);

}  // namespace vexdrift
