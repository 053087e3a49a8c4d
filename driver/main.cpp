// vexdrift: places one random fighter deployment into twdata.dat.
#include "driver/console.h"
#include "driver/help_request.h"
#include "driver/process.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/console_session.h"
#include "platform/documents.h"
#include "platform/file_system.h"
#include "platform/standard_output.h"
#include "platform/standard_streams.h"

int main(int argc, char** argv) {
  using namespace vexdrift;
  platform::openMissingStandardStreams();
  const std::string tail = platform::commandLineTail(argc, argv);
  // Asked how to use it: the answer, and nothing of the console or the file.
  if (const auto answer = helpRequestAnswer(tail, platform::kTextLineEnd, platform::kGuideName)) {
    platform::standardOutput().write(*answer);
    return 0;
  }
  platform::ConsoleSession session;
  startConsole({&session.display(), &platform::standardOutput(), session.outputIsConsole(),
                session.inputIsConsole()});
  const RunOutcome outcome = runToEnd(
      tail, {platform::realFileSystem(), platform::systemClock(), &platform::standardError()});
  return endProcess(outcome, session);
}
