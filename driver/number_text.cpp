#include "driver/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vexdrift {

std::string integerText(std::int16_t value) {
  const int wide = value;
  std::string text(1, wide < 0 ? '-' : ' ');
  return text.append(std::to_string(wide < 0 ? -wide : wide));
}

std::string singleText(Single value) {
  std::string text = std::signbit(value) && value != 0 ? "-" : " ";
  const double magnitude = std::fabs(static_cast<double>(value));
  if (magnitude == 0) return text + "0";
  // A whole number of seven digits or fewer (every count and sector) is its
  // digits: the rounding below would keep them all.
  if (magnitude < 1e7 && magnitude == std::floor(magnitude))
    return text.append(std::to_string(static_cast<long>(magnitude)));

  // 16 significant digits first, then those rounded to 7, half up: the
  // two-step rounding is the program's printed form, not a plain %.7g.
  char sixteen[32];
  std::snprintf(sixteen, sizeof sixteen, "%.15e", magnitude);  // d.ddddddddddddddde±x
  std::string digits;
  for (const char* p = sixteen; *p && *p != 'e'; ++p)
    if (*p != '.') digits += *p;
  int exponent = std::atoi(std::strchr(sixteen, 'e') + 1);  // of the first digit

  std::string kept = digits.substr(0, 7);
  if (digits[7] >= '5') {
    int i = 6;
    for (; i >= 0 && kept[i] == '9'; --i) kept[i] = '0';
    if (i >= 0) {
      ++kept[i];
    } else {
      kept[0] = '1';  // the other six are zeros already
      ++exponent;
    }
  }
  kept.erase(kept.find_last_not_of('0') + 1);
  const int n = static_cast<int>(kept.size());
  const int e = exponent - (n - 1);  // magnitude = kept x 10^e

  if (e >= -7 && e <= 7 && n + e <= 7) {
    const int k = n + e;
    if (k >= n) {
      text.append(kept).append(static_cast<std::size_t>(k - n), '0');
    } else if (k > 0) {
      text.append(kept, 0, static_cast<std::size_t>(k))
          .append(1, '.')
          .append(kept, static_cast<std::size_t>(k));
    } else {
      text.append(1, '.').append(static_cast<std::size_t>(-k), '0').append(kept);
    }
    return text;
  }
  text.append(1, kept[0]);
  if (n > 1) text.append(1, '.').append(kept, 1);
  const int x = e + n - 1;
  char tail[16];
  std::snprintf(tail, sizeof tail, "E%c%02d", x < 0 ? '-' : '+', x < 0 ? -x : x);
  return text.append(tail);
}

}  // namespace vexdrift
