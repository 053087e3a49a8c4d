#include "driver/process.h"

#include "driver/main_sequence.h"
#include "driver/parameters.h"
#include "sector/data_file.h"
#include "sector/sector_record.h"
#include "sector/target_search.h"
#include "services/random_source.h"

namespace vexdrift {

RunOutcome runToEnd(std::string_view commandLineTail) {
  try {
    runMainSequence(commandLineTail);
  } catch (const RunEnded& end) {
    return end;
  } catch (const RunError& error) {
    return error;
  }
}

void resetRunState() {
  randomState = kInitialRandomState;
  recordBuffer = SectorRecord{};
  resetDataFile();
  commandText.clear();
  formationText.clear();
  maxFightersText.clear();
  targetSector = 0;
  recordPosition = 0;
  currentSite = FailureSite::start;
}

}  // namespace vexdrift
