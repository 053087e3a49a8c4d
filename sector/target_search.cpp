#include "sector/target_search.h"

#include "sector/data_file.h"
#include "services/random_source.h"
#include "services/run_values.h"

namespace vexdrift {

std::optional<TargetSector> findTargetSector() {
  findDataFile(kDataFileName);
  for (long trial = 0; trial < kMaxSearchTrials; ++trial) {
    const int sector = sectorOfState(nextState());
    const std::int32_t position = recordPositionOfSector(sector);
    lookAtSectorRecord(position);
    // A free record is taken only once it is claimed: another run of the
    // program started at the same moment may have chosen it too.
    if (runValues.recordBuffer.fighterCount() == 0 && claimSectorRecord(position))
      return TargetSector{static_cast<Single>(sector), static_cast<Single>(position)};
  }
  closeDataFile();
  return std::nullopt;
}

}  // namespace vexdrift
