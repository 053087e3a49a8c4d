#pragma once
// Finding a sector without fighters by random trial.
#include <cstdint>
#include <optional>

#include "services/working_values.h"

namespace vexdrift {

// Trials before the search gives up on a file whose sectors all hold fighters.
// With a single free sector the chance of giving up wrongly is e^-100.
inline constexpr long kMaxSearchTrials = 100'000;

// The sector a search took, as the main sequence's working values: the
// sector number and the 1-based position of its record.
struct TargetSector {
  Single sector;
  Single position;
};

// The sector a generator state draws: floor(state / 2^24 x 1001), 0 taken
// as 500. The product of the draw and 1001 needs 34 bits and is exact in
// every format the game's tools or this program use, so its floor is the
// integer quotient; every one of the 2^24 states gives the same sector
// either way, and a trial needs no switch of the floating-point rounding
// mode.
constexpr int sectorOfState(std::uint32_t state) {
  const int sector = static_cast<int>((std::uint64_t{state} * 1001) >> 24);
  return sector == 0 ? 500 : sector;
}
// The 1-based position of a sector's record, in integers: sector x 126 + 19027.
constexpr std::int32_t recordPositionOfSector(int sector) { return sector * 126 + 19027; }

// Finds the data file (or makes it), then draws sectors 1 to 1000 (a draw
// of 0 means 500) until one whose record has a fighter count of 0 and that
// no other run has claimed; returns it with the data file open, the record
// claimed and in runValues.recordBuffer. Gives up after kMaxSearchTrials:
// returns nothing, with the file closed and unchanged.
std::optional<TargetSector> findTargetSector();

}  // namespace vexdrift
