#pragma once
// The end of every run: the failure report, the key wait, and giving back
// what the run took (the data file, the console, break checking).
#include <string_view>
#include <variant>

#include "services/run_error.h"

namespace vexdrift {

// What the end procedure needs of the rest of the program and the platform.
class EndProcedureServices {
 public:
  virtual ~EndProcedureServices() = default;
  virtual void closeOpenFiles() = 0;
  // Standard input and standard output are both the console.
  virtual bool consoleIsInteractive() = 0;
  // Plain bytes to standard output, after whatever the console last wrote.
  virtual void writePlain(std::string_view bytes) = 0;
  virtual void pauseBriefly() = 0;
  virtual void discardTypedKeys() = 0;
  virtual void waitForKey() = 0;
  virtual void restoreConsole() = 0;
  virtual void restoreBreakChecking() = 0;
};

// How a run ended: normally (RunEnd, returned by the main sequence) or by a
// run error (RunError, thrown by raiseRunError).
using RunOutcome = std::variant<RunEnd, RunError>;

// Writes the failure report of a run error, runs the end procedure, and
// returns the exit status for the process.
int endProcedure(const RunOutcome& outcome, EndProcedureServices& services);

}  // namespace vexdrift
