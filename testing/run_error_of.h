#pragma once
// For tests: the run error a call ends with, or 0 when it returns.
#include "services/run_error.h"

namespace vexdrift::testing {

template <typename Call>
int runErrorOf(Call&& call) {
  try {
    call();
  } catch (const RunError& e) {
    return e.number;
  }
  return 0;
}

}  // namespace vexdrift::testing
