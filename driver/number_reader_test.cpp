#include "driver/number_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "services/run_error.h"
#include "testing/run_error_of.h"

namespace vexdrift {
namespace {

int errorOf(const std::string& text) {
  return testing::runErrorOf([&] { readNumber(text); });
}

TEST(NumberReaderTest, DecimalForms) {
  struct Case {
    std::string text;
    double value;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 0},
      {"500", 500},
      {"  \t\n42", 42},
      {"1 2", 12},
      {"- 5", -5},
      {"+7", 7},
      {"1\r\n2\t3", 123},
      {"3.25", 3.25},
      {".5", 0.5},
      {"5.", 5},
      {"1.2.3", 1.2},
      {"1E3", 1000},
      {"1e3", 1000},
      {"1D3", 1000},
      {"1d-2", 0.01},
      {"2.5E+1", 25},
      {"1 E 3", 1000},
      {"7E", 7},
      {"7E+", 7},
      {"7E-", 7},
      {"1E3E4", 1000},
      {"5-3", 5},
      {"5+3", 5},
      {"-0", 0},
      {"0E999", 0},
      {"-0.000E99999", 0},
      {"00012", 12},
      {"0.00012", 0.00012},
      {"1E-400", 0},
      {"12abc", 12},
      {"\r5", 5},
      // 18 significant digits count; dropped ones before the point still scale.
      {"1234567890123456789", 1234567890123456780.0},
      {"12345678901234567891234", 1.2345678901234567e22},
      {"0.1234567890123456789", 0.123456789012345678},
      {"000000000000000000001234567890123456789", 1234567890123456780.0},
      {"9007199254740993", 9007199254740993.0},  // rounds to nearest double
      {"9007199254740991", 9007199254740991.0},
      {"1.7976931348623157E308", 1.7976931348623157e308},
  };
  for (const auto& c : cases) EXPECT_EQ(readNumber(c.text), c.value) << c.text;
  EXPECT_FALSE(std::signbit(readNumber("-0")));
}

TEST(NumberReaderTest, ExactWholeNumbersAndCorrectRounding) {
  for (double v : {1.0, 4503599627370495.0, 9007199254740991.0, 123456789012345.0})
    EXPECT_EQ(readNumber(std::to_string(static_cast<long long>(v))), v);
  EXPECT_EQ(readNumber("0.1"), 0.1);
  EXPECT_EQ(readNumber("2.2250738585072014E-308"), 2.2250738585072014e-308);
  EXPECT_EQ(readNumber("4.9406564584124654E-324"), std::numeric_limits<double>::denorm_min());
}

TEST(NumberReaderTest, WholeNumbersAndTheirNeighboursAsTheLibraryReadsThem) {
  // Whole numbers up to 15 digits are read in integers, the rest by the C
  // library: both must give the correctly rounded double, whatever the
  // digits, the point and the exponent.
  std::uint32_t state = 12345;
  auto draw = [&](std::uint32_t bound) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % bound;
  };
  for (int i = 0; i < 100'000; ++i) {
    const std::uint32_t length = 1 + draw(18);
    const std::uint32_t point = draw(3) == 0 ? draw(length + 1) : length + 1;
    std::string text;
    for (std::uint32_t d = 0; d <= length; ++d) {
      if (d == point) text += '.';
      if (d < length) text += static_cast<char>('0' + draw(10));
    }
    if (draw(2) == 0) {
      text += 'E';
      text += std::to_string(static_cast<int>(draw(30)) - 10);
    }
    ASSERT_EQ(readNumber(text), std::strtod(text.c_str(), nullptr)) << text;
  }
  for (const char* text : {"999999999999999", "9999999999999999", "99999999999999E1",
                           "999999999999999E1", "12.5E1", "1E15", "1E14", "0.00E20"})
    EXPECT_EQ(readNumber(text), std::strtod(text, nullptr)) << text;
}

TEST(NumberReaderTest, OverflowAgainstUnderflow) {
  EXPECT_EQ(errorOf("1E999"), kOverflow);
  EXPECT_EQ(errorOf("-1E309"), kOverflow);
  EXPECT_EQ(errorOf("1.8E308"), kOverflow);
  EXPECT_EQ(errorOf("1E" + std::string(10000, '9')), kOverflow);
  EXPECT_EQ(readNumber("1E-" + std::string(10000, '9')), 0);
  EXPECT_EQ(readNumber("1E-320"), 1e-320);  // subnormal, no error
  EXPECT_EQ(readNumber("-1E-330"), 0);
}

TEST(NumberReaderTest, TypeMarks) {
  struct Case {
    std::string text;
    int error;
    double value;
  };
  const Case cases[] = {
      {"5%", 0, 5},
      {"-32768%", 0, -32768},
      {"32767 %", 0, 32767},
      {"32768%", kTypeMismatch, 0},
      {"1.5%", kTypeMismatch, 0},
      {"1E2%", kTypeMismatch, 0},
      {"%", kTypeMismatch, 0},
      {"-%", kTypeMismatch, 0},
      {"50000%", kTypeMismatch, 0},
      {"50000&", 0, 50000},
      {"2147483647&", 0, 2147483647},
      {"2147483648&", kTypeMismatch, 0},
      {"-2147483648&", 0, -2147483648.0},
      {"1.0&", kTypeMismatch, 0},
      {"&", 0, 0},
      {"1.5!", 0, 1.5},
      {"1E40#", 0, 1e40},
      {"!", 0, 0},
      {"5 x%", 0, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf(c.text), c.error) << c.text;
    if (c.error == 0) {
      EXPECT_EQ(readNumber(c.text), c.value) << c.text;
    }
  }
}

TEST(NumberReaderTest, RadixForms) {
  struct Case {
    std::string text;
    double value;
  };
  const Case cases[] = {
      {"&HFFFF", -1},
      {"&H8000", -32768},
      {"&H10000", 65536},
      {"&HFFFF&", 65535},
      {"&17", 15},
      {"&O17", 15},
      {"&o17", 15},
      {"&HFFFFFFFF", -1},
      {"&H", 0},
      {"&O", 0},
      {"&h1f4", 500},
      {"&H1F4 junk", 500},
      {"&H-1", -1},
      {"&H-8000", -32768},
      {"&-17", -15},
      {"&H7FFFFFFF", 2147483647},
      {"&H80000000", -2147483648.0},
      {"&8", 0},
      {"&H1 2", 1},
      {"&H7FFF", 32767},
      {"  &H10", 16},
      // Digits beyond 32 bits: the number ends at the digit that no longer fits.
      {"&HFFFFFFFF1", -1},
      {"&H123456789", 0x12345678},
      {"&H" + std::string(100000, 'F'), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(readNumber(c.text), c.value) << c.text.substr(0, 20);
  EXPECT_EQ(errorOf("&HFFFF%"), 0);
  EXPECT_EQ(readNumber("&HFFFF%"), -1);
  EXPECT_EQ(errorOf("&H10000%"), kTypeMismatch);
  EXPECT_EQ(errorOf("&H%"), kTypeMismatch);
  EXPECT_EQ(errorOf("&HFFFFFFFF&"), kTypeMismatch);
  EXPECT_EQ(errorOf("&H7FFFFFFF&"), 0);
  EXPECT_EQ(errorOf("&H&"), kTypeMismatch);
  EXPECT_EQ(errorOf("&HFF !"), 0);  // the mark must follow at once
}

TEST(NumberReaderTest, LongTexts) {
  // At most 255 characters of a number are looked at.
  const std::string digits(100000, '1');
  const double value = readNumber(digits);
  EXPECT_NEAR(value / 1.11111111111111111e254, 1.0, 1e-15);
  EXPECT_EQ(readNumber(std::string(254, '0') + "7"), 7);
  EXPECT_EQ(readNumber(std::string(255, '0') + "7"), 0);
  EXPECT_EQ(readNumber(std::string(255, ' ') + "7"), 7);  // leading blanks are skipped first
  EXPECT_EQ(readNumber("1" + std::string(300, ' ') + "2"), 1);
}

TEST(NumberReaderTest, TypeMarkOnlyWithinTheExaminedCharacters) {
  // The mark counts among the 255 characters looked at: as the 255th it is
  // checked, as the 256th it is never seen. Leading blanks come before the
  // number and do not count; blanks between the number and its mark do.
  // `head`, then `n` copies of `c`, then `tail`.
  const auto text = [](std::string head, std::size_t n, char c, std::string_view tail) {
    return head.append(n, c).append(tail);
  };
  struct Case {
    std::string text;
    int error;
    double value;
  };
  const Case cases[] = {
      {text("1.5", 251, ' ', "%"), kTypeMismatch, 0},
      {text("1.5", 252, ' ', "%"), 0, 1.5},
      {text("1.5", 300, ' ', "%"), 0, 1.5},
      {text("1.5", 300, '\t', "%"), 0, 1.5},
      {text("1.5", 300, '\n', "%"), 0, 1.5},
      {text(std::string(40, ' ') + "1.5", 251, ' ', "%"), kTypeMismatch, 0},
      {text("50000", 249, ' ', "%"), kTypeMismatch, 0},
      {text("50000", 250, ' ', "%"), 0, 50000},
      {text("50000", 290, ' ', "%"), 0, 50000},
      {text("1.0", 251, ' ', "&"), kTypeMismatch, 0},
      {text("1.0", 252, ' ', "&"), 0, 1},
      // Radix: counted from the first character after the prefix, and the
      // mark must follow the digits at once.
      {text("&H", 249, '0', "10000%"), kTypeMismatch, 0},
      {text("&H", 250, '0', "10000%"), 0, 65536},
      {text("&H", 250, '0', "FFFF&"), 0, 65535},
      {text("&H", 251, '0', "FFFF&"), 0, -1},
      {text("&", 249, '0', "77777%"), 0, 32767},
      {text("&", 248, '0', "200000%"), kTypeMismatch, 0},
      {text("&", 249, '0', "200000%"), 0, 65536},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf(c.text), c.error) << c.text.size() << " characters";
    if (c.error == 0) {
      EXPECT_EQ(readNumber(c.text), c.value) << c.text.size() << " characters";
    }
  }
}

}  // namespace
}  // namespace vexdrift
