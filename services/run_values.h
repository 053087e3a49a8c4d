#pragma once
// The values a run keeps from its start to its end: the program's only
// process-wide state besides the console's and the open data file's. Each
// has one writer; everyone else reads. All of them start as a new process
// finds them, so `runValues = RunValues{}` is a run's fresh start.
#include <cstdint>
#include <string>

#include "services/sector_record.h"

namespace vexdrift {

// The generator state when the process starts.
inline constexpr std::uint32_t kInitialRandomState = 0x050000;

struct RunValues {
  // The parameter texts, written once by parseParameters and read by the
  // main sequence: the command-line tail with leading blanks removed, cut
  // at the first CR or NUL, letters a-z in capitals; from its third
  // character up to the first blank, at most three characters; and
  // everything after the first "M:".
  std::string commandText;
  std::string formationText;
  std::string maxFightersText;
  // The random generator's state, 24 bits: written by reseed and by every
  // draw.
  std::uint32_t randomState = kInitialRandomState;
  // The one record buffer of the run, all zero at start: written by the
  // data file's reads and by the deployment, read by the write and the
  // report.
  SectorRecord recordBuffer;
};

extern RunValues runValues;

}  // namespace vexdrift
