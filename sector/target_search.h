#pragma once
// Finding a sector without fighters by random trial.
#include <cstdint>

#include "services/working_values.h"

namespace vexdrift {

inline constexpr char kDataFileName[] = "twdata.dat";
// Trials before the search gives up on a file whose sectors all hold fighters.
// With a single free sector the chance of giving up wrongly is e^-100.
inline constexpr long kMaxSearchTrials = 100'000;

extern Single targetSector;
extern Single recordPosition;

// Draws sectors 1 to 1000 (a draw of 0 means 500) until one whose record has
// a fighter count of 0 and that no other run has claimed; returns with the
// data file open, the record claimed and in recordBuffer, and true. Gives up after
// kMaxSearchTrials: returns false with the file closed and unchanged.
bool findTargetSector();

}  // namespace vexdrift
