#pragma once
// The random fighter deployment written into the chosen sector's record.
namespace vexdrift {

// fighterCount = floor(draw x maximum), the maximum as read from its
// parameter text; "Overflow" when the count does not fit 16 bits.
void drawFighterCount(double maximum);

// The owner (a second draw x 5, 0 counting as 1) with its sector notice, and
// the formation code (as read from its parameter text) rounded to a whole
// number; "Overflow" when that does not fit 16 bits.
void deployFighters(double formation);

}  // namespace vexdrift
