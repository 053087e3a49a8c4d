#include "driver/number_text.h"

#include <gtest/gtest.h>

namespace vexdrift {
namespace {

TEST(NumberTextTest, SingleValues) {
  struct Case {
    Single value;
    const char* text;
  };
  const Case cases[] = {
      {500, " 500"},
      {1000, " 1000"},
      {0.5f, " .5"},
      {1234567, " 1234567"},
      {12345678, " 1.234568E+07"},
      {10000000, " 1E+07"},
      {1000000, " 1000000"},
      {0.0001f, " .0001"},
      {0.0000001f, " .0000001"},
      {0.00000015f, " 1.5E-07"},
      {0.00012345f, " 1.2345E-04"},
      {2.0f / 3, " .6666667"},
      {-1, "-1"},
      {0, " 0"},
      {-0.0f, " 0"},
      {1, " 1"},
      {123, " 123"},
      {9999999, " 9999999"},
      {99999992.0f, " 9.999999E+07"},
      {3.4028235e38f, " 3.402823E+38"},
      {1e-45f, " 1.401298E-45"},
      {-2.5f, "-2.5"},
      {86399.9921875f, " 86399.99"},
  };
  for (const auto& c : cases) EXPECT_EQ(singleText(c.value), c.text) << c.value;
}

TEST(NumberTextTest, EveryWholeNumberBelowTenMillionIsItsDigits) {
  // Seven digits or fewer: the 16 digits rounded to 7 lose nothing, and the
  // text is the number's digits after the sign position. Checked for every
  // one, as the short way for whole numbers must give the same.
  std::string digits;
  for (int n = 1; n < 10'000'000; ++n) {
    digits = std::to_string(n);
    ASSERT_EQ(singleText(static_cast<Single>(n)), " " + digits);
    ASSERT_EQ(singleText(static_cast<Single>(-n)), "-" + digits);
  }
  EXPECT_EQ(singleText(10'000'000), " 1E+07");
  EXPECT_EQ(singleText(16'777'216), " 1.677722E+07");
}

TEST(NumberTextTest, Integers) {
  EXPECT_EQ(integerText(37), " 37");
  EXPECT_EQ(integerText(0), " 0");
  EXPECT_EQ(integerText(-5), "-5");
  EXPECT_EQ(integerText(-32768), "-32768");
  EXPECT_EQ(integerText(32767), " 32767");
}

}  // namespace
}  // namespace vexdrift
