#include "sector/target_search.h"

#include "sector/data_file.h"
#include "sector/sector_record.h"
#include "services/random_source.h"

namespace vexdrift {

Single targetSector = 0;
Single recordPosition = 0;
bool findTargetSector() {
  const std::string name = kDataFileName;
  for (long trial = 0; trial < kMaxSearchTrials; ++trial) {
    const int sector = sectorOfState(nextState());
    const std::int32_t position = recordPositionOfSector(sector);
    targetSector = static_cast<Single>(sector);
    recordPosition = static_cast<Single>(position);
    readSectorRecordOnce(name, position);
    // A free record is taken only once it is claimed: another run of the
    // program started at the same moment may have chosen it too. A file
    // the look made is still open; any other is opened again.
    if (recordBuffer.fighterCount() == 0) {
      if (!dataFileIsOpen()) openDataFile(name);
      if (claimSectorRecord(position)) return true;
    }
    closeDataFile();
  }
  return false;
}

}  // namespace vexdrift
