#include "testing/run_state.h"

#include "driver/parameters.h"
#include "sector/data_file.h"
#include "sector/sector_record.h"
#include "sector/target_search.h"
#include "services/random_source.h"
#include "services/run_error.h"

namespace vexdrift::testing {

void startFreshRun() {
  try {
    closeDataFile();
  } catch (const RunError&) {
    // Released all the same.
  }
  randomState = kInitialRandomState;
  recordBuffer = SectorRecord{};
  commandText.clear();
  formationText.clear();
  maxFightersText.clear();
  targetSector = 0;
  recordPosition = 0;
  currentSite = FailureSite::start;
}

}  // namespace vexdrift::testing
