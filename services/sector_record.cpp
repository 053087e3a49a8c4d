/*
 * Stores text in fixed-width record fields without a terminator or length.
 */
#include "services/sector_record.h"

#include <algorithm>

namespace vexdrift {

void storeFixedText(std::span<std::uint8_t> field, std::size_t width, std::string_view text) {
  // Limiting the width to the field keeps both copy and fill inside it.
  width = std::min(width, field.size());
  const std::size_t n = std::min(text.size(), width);
  std::copy_n(text.begin(), n, field.begin());
  std::fill(field.begin() + static_cast<std::ptrdiff_t>(n),
            field.begin() + static_cast<std::ptrdiff_t>(width), std::uint8_t{' '});
}

}  // namespace vexdrift
