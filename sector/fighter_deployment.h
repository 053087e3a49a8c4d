#pragma once
// The random fighter deployment written into the chosen sector's record.
#include <string_view>

namespace vexdrift {

// fighterCount = floor(draw x maximum), the maximum read from the text;
// "Overflow" when the count does not fit 16 bits.
void drawFighterCount(std::string_view maxFightersText);

// The owner (a second draw x 5, 0 counting as 1) with its sector notice, and
// the formation code read from the text, rounded to a whole number.
void deployFighters(std::string_view formationText);

}  // namespace vexdrift
