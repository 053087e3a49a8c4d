#include "driver/number_reader.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/letter_case.h"
#include "services/run_error.h"

namespace vexdrift {

namespace {

// At most this many characters of a number are looked at, counted from its
// first character (after a radix prefix, from the first character after
// it). The type mark is one of them: a mark that would be the 256th
// character is never seen, so the number reads as if it had none. Blanks
// between the digits and the mark count too, since they are looked at.
constexpr std::size_t kMaxExamined = 255;
// Digits of the mantissa that count; later ones only move the point.
constexpr int kSignificantDigits = 18;
// Beyond this the value is 0 or infinite whatever the digits are; clamping
// keeps the exponent arithmetic far from integer overflow.
constexpr long kExponentClamp = 100000;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool ignoredInNumber(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void checkTypeMark(char mark, bool wholeForm, double value) {
  if (mark == '%' && !(wholeForm && value >= -32768.0 && value <= 32767.0))
    raiseRunError(kTypeMismatch);
  if (mark == '&' && !(wholeForm && value >= -2147483648.0 && value <= 2147483647.0))
    raiseRunError(kTypeMismatch);
}

// Text after the "&": H or O or directly octal digits, with an optional sign.
double readRadix(std::string_view text) {
  std::size_t i = 0;
  unsigned base = 8;
  if (i < text.size() && upperCase(text[i]) == 'H') {
    base = 16;
    ++i;
  } else if (i < text.size() && upperCase(text[i]) == 'O') {
    ++i;
  }
  text.remove_prefix(i);
  const std::string_view limited = text.substr(0, kMaxExamined);

  std::size_t pos = 0;
  bool negative = false;
  if (pos < limited.size() && (limited[pos] == '+' || limited[pos] == '-')) {
    negative = limited[pos] == '-';
    ++pos;
  }
  std::uint64_t digits = 0;
  bool anyDigit = false;
  for (; pos < limited.size(); ++pos) {
    const char c = upperCase(limited[pos]);
    unsigned digit;
    if (isDigit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      break;
    }
    if (digit >= base) break;
    const std::uint64_t next = digits * base + digit;
    if (next > 0xFFFFFFFFu) break;  // a digit that no longer fits ends the number
    digits = next;
    anyDigit = true;
  }

  const char next = pos < limited.size() ? limited[pos] : '\0';
  std::uint32_t bits = static_cast<std::uint32_t>(digits);
  if (negative) bits = ~bits + 1u;
  double value = static_cast<double>(static_cast<std::int32_t>(bits));
  if ((bits >> 16) == 0 && next != '&')
    value = static_cast<double>(static_cast<std::int16_t>(static_cast<std::uint16_t>(bits)));

  if (next == '%') checkTypeMark('%', anyDigit, value);
  if (next == '&') checkTypeMark('&', anyDigit, static_cast<double>(digits));
  return value;
}

double readDecimal(std::string_view text) {
  const std::string_view limited = text.substr(0, kMaxExamined);
  std::size_t pos = 0;
  auto skipIgnored = [&] {
    while (pos < limited.size() && ignoredInNumber(limited[pos])) ++pos;
  };

  bool negative = false;
  skipIgnored();
  if (pos < limited.size() && (limited[pos] == '+' || limited[pos] == '-')) {
    negative = limited[pos] == '-';
    ++pos;
  }

  std::string significant;  // up to 18 digits, no leading zeros
  long scale = 0;           // power of ten that the significant digits stand at
  bool anyDigit = false, point = false, exponentLetter = false;
  for (;;) {
    skipIgnored();
    if (pos >= limited.size()) break;
    const char c = limited[pos];
    if (isDigit(c)) {
      anyDigit = true;
      if (significant.empty() && c == '0') {
        if (point) --scale;
      } else if (significant.size() < kSignificantDigits) {
        significant += c;
        if (point) --scale;
      } else if (!point) {
        ++scale;
      }
      ++pos;
    } else if (c == '.' && !point) {
      point = true;
      ++pos;
    } else {
      break;
    }
  }

  long exponent = 0;
  if (pos < limited.size() && (upperCase(limited[pos]) == 'E' || upperCase(limited[pos]) == 'D')) {
    exponentLetter = true;
    ++pos;
    skipIgnored();
    bool exponentNegative = false;
    if (pos < limited.size() && (limited[pos] == '+' || limited[pos] == '-')) {
      exponentNegative = limited[pos] == '-';
      ++pos;
    }
    for (;;) {
      skipIgnored();
      if (pos >= limited.size() || !isDigit(limited[pos])) break;
      if (exponent < kExponentClamp) exponent = exponent * 10 + (limited[pos] - '0');
      ++pos;
    }
    if (exponentNegative) exponent = -exponent;
  }

  double value = 0.0;
  if (!significant.empty()) {
    const long power = scale + exponent;  // |power| < 2 x 10^5: no overflow
    if (power >= 0 && significant.size() + static_cast<std::size_t>(power) <= 15) {
      // A whole number below 10^15 (every count a run reads): exact in
      // integers, and exact as a double.
      std::uint64_t whole = 0;
      for (char digit : significant) whole = whole * 10 + static_cast<std::uint64_t>(digit - '0');
      for (long i = 0; i < power; ++i) whole *= 10;
      value = static_cast<double>(whole);
    } else {
      const std::string normalised = significant + "e" + std::to_string(power);
      value = std::strtod(normalised.c_str(), nullptr);  // correctly rounded
    }
    if (std::isinf(value)) raiseRunError(kOverflow);
    if (negative) value = -value;
  }

  // The type mark: the first character after the number that is not ignored,
  // if it lies within the characters examined.
  skipIgnored();
  if (pos < limited.size())
    checkTypeMark(limited[pos], anyDigit && !point && !exponentLetter, value);
  return value;
}

}  // namespace

double readNumber(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t' || text[start] == '\n'))
    ++start;
  text.remove_prefix(start);
  if (!text.empty() && text[0] == '&') return readRadix(text.substr(1));
  return readDecimal(text);
}

}  // namespace vexdrift
