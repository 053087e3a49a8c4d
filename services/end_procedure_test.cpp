/*
 * Checks the failure report's text, the site a run error carries, and the order in which the end
 * procedure calls its services. RecordingServices adds a word to calls for each action and gathers
 * the written bytes in output, so one comparison covers both which actions were asked for and
 * their order.
 */
#include "services/end_procedure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexdrift {
namespace {

// Records what the end procedure asks for, in order.
class RecordingServices : public EndProcedureServices {
 public:
  explicit RecordingServices(bool interactive) : interactive_(interactive) {}
  std::vector<std::string> calls;
  std::string output;

  void closeOpenFiles() override { calls.push_back("close"); }
  // Answers without recording itself, so the expected call lists hold only actions.
  bool consoleIsInteractive() override { return interactive_; }
  void writePlain(std::string_view bytes) override {
    calls.push_back("write");
    output += bytes;
  }
  void pauseBriefly() override { calls.push_back("pause"); }
  void discardTypedKeys() override { calls.push_back("discard"); }
  void waitForKey() override { calls.push_back("key"); }
  void restoreConsole() override { calls.push_back("console"); }
  void restoreBreakChecking() override { calls.push_back("break"); }

 private:
  bool interactive_;
};

TEST(FailureReportTest, ExactBytes) {
  EXPECT_EQ(failureReport({kDiskFull, FailureSite::recordWrite}),
            "\r\nDisk full in module VEXDRFT  at address 1A2F:0110\r\n");
  EXPECT_EQ(failureReport({kOverflow, FailureSite::fighterCount}),
            "\r\nOverflow in module VEXDRFT  at address 1A2F:00B0\r\n");
}

TEST(FailureReportTest, MessageTable) {
  EXPECT_EQ(errorMessage(kPathFileAccessError), "Path/File access error");
  EXPECT_EQ(errorMessage(kDiskMediaError), "Disk-media error");
  EXPECT_EQ(errorMessage(kIllegalFunctionCall), "Illegal function call");
  for (int unknown : {0, 1, 54, 77, 255})
    EXPECT_EQ(errorMessage(unknown), "Unprintable error") << unknown;
}

TEST(FailureReportTest, AStepGivesItsSiteToWhatFailsInIt) {
  // A run error raised in a step, and a lack of memory there, report the
  // step's site; raised outside any step, the start's.
  auto caught = [](auto&& throwing) {
    try {
      throwing();
    } catch (const RunError& e) {
      return e;
    }
    // Marks that nothing was thrown, so that a missing error fails the checks below.
    return RunError{-1};
  };
  // raiseRunError is given only a number; the enclosing atStep supplies the site.
  const RunError raised =
      caught([] { atStep(FailureSite::deployment, [] { raiseRunError(kTypeMismatch); }); });
  EXPECT_EQ(raised.number, kTypeMismatch);
  EXPECT_EQ(raised.site, FailureSite::deployment);
  // std::bad_alloc is no RunError, so the handler above would not catch it; atStep has to turn it
  // into one with kOutOfMemory.
  const RunError noMemory =
      caught([] { atStep(FailureSite::reportLines, [] { throw std::bad_alloc(); }); });
  EXPECT_EQ(noMemory.number, kOutOfMemory);
  EXPECT_EQ(noMemory.site, FailureSite::reportLines);
  const RunError outside = caught([] { raiseRunError(kOverflow); });
  EXPECT_EQ(outside.site, FailureSite::start);
  // A step that succeeds gives back what it returns.
  EXPECT_EQ(atStep(FailureSite::banner, [] { return 42; }), 42);
}

TEST(EndProcedureTest, RunErrorOnTheConsoleWaitsForAKey) {
  RecordingServices services(true);
  // The exit status of a run error is its number, here and in the redirected case below.
  EXPECT_EQ(endProcedure(RunError{kOverflow, FailureSite::fighterCount}, services), kOverflow);
  // The files are closed before the prompt, so they do not stay open however long the key wait
  // lasts. The console is restored only after the last write.
  EXPECT_EQ(services.calls, (std::vector<std::string>{"write", "close", "write", "pause", "discard",
                                                      "key", "write", "console", "break"}));
  EXPECT_EQ(services.output,
            "\r\nOverflow in module VEXDRFT  at address 1A2F:00B0\r\n"
            "\r\nHit any key to return to system\r\n");
}

TEST(EndProcedureTest, RunErrorWithRedirectionDoesNotWait) {
  RecordingServices services(false);
  EXPECT_EQ(endProcedure(RunError{kDiskFull, FailureSite::recordWrite}, services), kDiskFull);
  // One write, the report alone: the prompt, the pause and the key wait all hang on an interactive
  // console.
  EXPECT_EQ(services.calls, (std::vector<std::string>{"write", "close", "console", "break"}));
}

TEST(EndProcedureTest, NormalEndsWriteNothing) {
  struct Case {
    RunEnd how;
    int status;
  };
  for (const auto& c : {Case{RunEnd::completed, 0}, Case{RunEnd::invalidParameters, 2},
                        Case{RunEnd::noFreeSector, 1}}) {
    // Interactive on purpose: without an error even a console user gets no prompt. A new recorder
    // for each case keeps the call lists apart.
    RecordingServices services(true);
    EXPECT_EQ(endProcedure(RunOutcome{c.how}, services), c.status);
    EXPECT_EQ(services.calls, (std::vector<std::string>{"close", "console", "break"}));
  }
}

}  // namespace
}  // namespace vexdrift
