/*
 * Ends a run: the report first, then the files closed, the key wait while the console is still
 * held, the console and break checking restored, and the exit status returned.
 */
#include "services/end_procedure.h"

namespace vexdrift {

int endProcedure(const RunOutcome& outcome, EndProcedureServices& services) {
  const RunError* error = std::get_if<RunError>(&outcome);
  if (error) services.writePlain(failureReport(*error));

  services.closeOpenFiles();
  if (error && services.consoleIsInteractive()) {
    services.writePlain("\r\nHit any key to return to system");
    services.pauseBriefly();
    // Drops earlier keystrokes, so that waitForKey takes a fresh one.
    services.discardTypedKeys();
    services.waitForKey();
    services.writePlain("\r\n");
  }
  services.restoreConsole();
  services.restoreBreakChecking();
  return error ? exitStatusOf(*error) : exitStatusOf(std::get<RunEnd>(outcome));
}

}  // namespace vexdrift
