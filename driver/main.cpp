// vexdrift: places one random fighter deployment into twdata.dat.
#include "driver/console.h"
#include "driver/process.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/console_session.h"
#include "platform/file_system.h"
#include "platform/standard_output.h"
#include "platform/standard_streams.h"

int main(int argc, char** argv) {
  using namespace vexdrift;
  platform::openMissingStandardStreams();
  platform::ConsoleSession session;
  startConsole({&session.display(), &platform::standardOutput(), session.outputIsConsole(),
                session.inputIsConsole()});
  const RunOutcome outcome = runToEnd(platform::commandLineTail(argc, argv),
                                      {platform::realFileSystem(), platform::systemClock()});
  return endProcess(outcome, session);
}
