#include "sector/target_search.h"

#include "sector/data_file.h"
#include "sector/sector_record.h"
#include "services/conversions.h"
#include "services/random_source.h"

namespace vexdrift {

Single targetSector = 0;
Single recordPosition = 0;
bool findTargetSector() {
  for (long trial = 0; trial < kMaxSearchTrials; ++trial) {
    targetSector = static_cast<Single>(floorToWhole(static_cast<Extended>(nextUniform()) * 1001));
    if (compareValues(targetSector, 0) == Comparison::equal) targetSector = 500;
    recordPosition = recordPositionOf(targetSector);
    openDataFile(kDataFileName);
    readSectorRecord(toInt32(recordPosition));
    // A free record is taken only once it is claimed: another run of the
    // program started at the same moment may have chosen it too.
    if (recordBuffer.fighterCount() == 0 && claimSectorRecord(toInt32(recordPosition))) return true;
    closeDataFile();
  }
  return false;
}

}  // namespace vexdrift
