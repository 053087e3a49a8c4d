#include "driver/process.h"

#include <new>

#include "driver/console.h"
#include "sector/data_file.h"

namespace vexdrift {

namespace {

// The end procedure's view of this process.
class ProcessServices : public EndProcedureServices {
 public:
  explicit ProcessServices(platform::ConsoleSession& session) : session_(session) {}
  void closeOpenFiles() override {
    try {
      abandonDataFile();
    } catch (const RunError&) {
      // The run is ending already; the handle is released all the same.
    }
  }
  // The prompt is shown only where a key is then awaited.
  bool consoleIsInteractive() override {
    return vexdrift::consoleIsInteractive() && session_.keyCanBeAwaited();
  }
  void writePlain(std::string_view bytes) override { writePlainOutput(bytes); }
  void pauseBriefly() override { session_.pauseBriefly(); }
  void discardTypedKeys() override { session_.discardTypedKeys(); }
  void waitForKey() override { session_.waitForKey(); }
  void restoreConsole() override { vexdrift::restoreConsole(); }
  void restoreBreakChecking() override { session_.restoreBreakChecking(); }

 private:
  platform::ConsoleSession& session_;
};

}  // namespace

RunOutcome runToEnd(const std::function<RunEnd()>& steps) {
  RunOutcome outcome = RunEnd::completed;
  try {
    outcome = steps();
  } catch (const RunError& error) {
    outcome = error;
  } catch (const std::bad_alloc&) {
    // No memory left before the first step, or after the last.
    outcome = RunError{kOutOfMemory};
  }
  return outcome;
}

RunOutcome runToEnd(std::string_view commandLineTail, const RunSystem& system) {
  return runToEnd([&] { return runMainSequence(commandLineTail, system); });
}

int endProcess(const RunOutcome& outcome, platform::ConsoleSession& session) {
  ProcessServices end(session);
  return endProcedure(outcome, end);
}

}  // namespace vexdrift
