#include "services/run_values.h"

namespace vexdrift {

RunValues runValues;

}  // namespace vexdrift
