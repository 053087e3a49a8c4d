#include "services/extended_product.h"

#include <bit>

namespace vexdrift {

namespace {

// A finite value as sign × significand × 2^exponent, the significand a
// whole number (0 for zero), read off the IEEE 754 encoding: `fraction`
// bits of fraction below `exponentBits` of biased exponent.
struct Parts {
  bool negative = false;
  std::uint64_t significand = 0;
  int exponent = 0;
};

template <typename Bits>
Parts partsOf(Bits bits, int fraction, int exponentBits) {
  const int bias = (1 << (exponentBits - 1)) - 1;
  const auto biased = static_cast<int>((bits >> fraction) & ((Bits{1} << exponentBits) - 1));
  Parts parts;
  parts.negative = (bits >> (fraction + exponentBits)) != 0;
  parts.significand = static_cast<std::uint64_t>(bits & ((Bits{1} << fraction) - 1));
  if (biased == 0) {  // zero, or subnormal: no hidden bit
    parts.exponent = 1 - bias - fraction;
  } else {
    parts.significand |= std::uint64_t{1} << fraction;
    parts.exponent = biased - bias - fraction;
  }
  return parts;
}

Parts partsOf(Single value) { return partsOf(std::bit_cast<std::uint32_t>(value), 23, 8); }
Parts partsOf(double value) { return partsOf(std::bit_cast<std::uint64_t>(value), 52, 11); }

// An unsigned number of up to 128 bits, as two words.
struct Wide {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
};

// a × b for a below 2^32: b split at bit 32, each partial product fits a word.
Wide multiply(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t lowPart = a * (b & 0xFFFFFFFFu);
  const std::uint64_t highPart = a * (b >> 32);
  Wide product;
  product.low = lowPart + (highPart << 32);
  product.high = (highPart >> 32) + (product.low < lowPart ? 1 : 0);
  return product;
}

int bitLength(const Wide& value) {
  return value.high != 0 ? 64 + std::bit_width(value.high) : std::bit_width(value.low);
}

}  // namespace

ExtendedValue extendedProduct(Single draw, double maximum) {
  const Parts a = partsOf(draw);
  const Parts b = partsOf(maximum);
  ExtendedValue value;
  value.negative = a.negative != b.negative;
  const Wide exact = multiply(a.significand, b.significand);
  value.significand = exact.low;
  value.scale = a.exponent + b.exponent;
  if (exact.high == 0 && exact.low == 0) {
    value.scale = 0;
    return value;
  }
  // Rounded to 64 significant bits, nearest, ties to even. The exact
  // product has at most 77 bits, so at most 13 are dropped.
  const int length = bitLength(exact);
  if (length <= 64) return value;
  const int dropped = length - 64;
  const std::uint64_t below = exact.low & ((std::uint64_t{1} << dropped) - 1);
  const std::uint64_t half = std::uint64_t{1} << (dropped - 1);
  value.significand = (exact.low >> dropped) | (exact.high << (64 - dropped));
  value.scale += dropped;
  if (below > half || (below == half && (value.significand & 1) != 0)) {
    if (++value.significand == 0) {  // carried out of the top: 2^64
      value.significand = std::uint64_t{1} << 63;
      ++value.scale;
    }
  }
  return value;
}

std::optional<std::int16_t> floorToInt16(const ExtendedValue& value) {
  if (value.significand == 0) return std::int16_t{0};
  // The magnitude of the floor is at most 32767 above zero and 32768 below.
  const std::uint64_t limit = value.negative ? 32768 : 32767;
  std::uint64_t whole;
  bool fraction;
  if (value.scale >= 0) {
    if (value.scale >= 16 || value.significand > (limit >> value.scale)) return std::nullopt;
    whole = value.significand << value.scale;
    fraction = false;
  } else if (value.scale <= -64) {
    whole = 0;
    fraction = true;
  } else {
    whole = value.significand >> -value.scale;
    fraction = (value.significand & ((std::uint64_t{1} << -value.scale) - 1)) != 0;
  }
  // Below zero the floor lies one further from zero when a fraction is cut.
  if (value.negative && fraction) ++whole;
  if (whole > limit) return std::nullopt;
  return static_cast<std::int16_t>(value.negative ? -static_cast<std::int32_t>(whole)
                                                  : static_cast<std::int32_t>(whole));
}

std::optional<std::int16_t> floorOfExtendedProduct16(Single draw, double maximum) {
  return floorToInt16(extendedProduct(draw, maximum));
}

}  // namespace vexdrift
