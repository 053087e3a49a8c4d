// vexdrift: places one random fighter deployment into twdata.dat.
#include "driver/console.h"
#include "driver/process.h"
#include "platform/command_line.h"
#include "platform/console_session.h"
#include "platform/standard_output.h"
#include "sector/data_file.h"

namespace {

using namespace vexdrift;

// The end procedure's view of this process.
class ProcessEnd : public EndServices {
 public:
  explicit ProcessEnd(platform::ConsoleSession& session) : session_(session) {}
  void closeOpenFiles() override {
    try {
      closeDataFile();
    } catch (const RunError&) {
      // The run is ending already; the handle is released all the same.
    }
  }
  bool consoleIsInteractive() override { return vexdrift::consoleIsInteractive(); }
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

int main(int argc, char** argv) {
  platform::ConsoleSession session;
  startConsole({&session.display(), &platform::standardOutput(), session.outputIsConsole(),
                session.inputIsConsole()});
  const RunOutcome outcome = runToEnd(platform::commandLineTail(argc, argv));
  ProcessEnd end(session);
  return finishRun(outcome, end);
}
