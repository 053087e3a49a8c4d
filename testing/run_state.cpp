#include "testing/run_state.h"

#include "sector/data_file.h"
#include "services/run_error.h"
#include "services/run_values.h"

namespace vexdrift::testing {

void startFreshRun() {
  try {
    closeDataFile();
  } catch (const RunError&) {
    // Released all the same.
  }
  runValues = RunValues{};
}

}  // namespace vexdrift::testing
