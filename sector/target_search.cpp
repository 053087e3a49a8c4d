#include "sector/target_search.h"

#include "driver/console.h"
#include "sector/data_file.h"
#include "sector/sector_record.h"
#include "services/conversions.h"
#include "services/random_source.h"
#include "services/run_error.h"

namespace vexdrift {

Single targetSector = 0;
Single recordPosition = 0;
std::function<void()> afterRejectedTrial;

void findTargetSector() {
  for (long trial = 0; trial < kMaxSearchTrials; ++trial) {
    targetSector = static_cast<Single>(floorToWhole(static_cast<Extended>(nextUniform()) * 1001));
    if (compareValues(targetSector, 0) == Comparison::equal) targetSector = 500;
    recordPosition = recordPositionOf(targetSector);
    openDataFile(kDataFileName);
    readSectorRecord(toInt32(recordPosition));
    if (recordBuffer.fighterCount() == 0) return;
    closeDataFile();
    if (afterRejectedTrial) afterRejectedTrial();
  }
  setColor(28);
  writeLine("No sector without fighters found in Twdata.Dat!");
  endRun(RunEnd::noFreeSector);
}

}  // namespace vexdrift
