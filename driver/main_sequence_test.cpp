#include "driver/main_sequence.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "driver/console.h"
#include "driver/process.h"
#include "sector/data_file.h"
#include "services/random_source.h"
#include "services/run_values.h"
#include "services/sector_record.h"
#include "testing/cell_grid.h"
#include "testing/data_file_probe.h"
#include "testing/fixed_clock.h"
#include "testing/memory_file_system.h"
#include "testing/run_state.h"
#include "testing/scratch_directory.h"
#include "testing/sector_files.h"
#include "testing/string_sink.h"

namespace vexdrift {
namespace {

using testing::CellGrid;
using testing::ScratchDirectory;

// A whole run in process, on a 25 by 80 cell grid, at 12:34:56.78: the first
// draw is sector 385 (state 0x5EFF00 advanced to 0x62A1C3).
class MainSequenceTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::startFreshRun(); }
  void TearDown() override { testing::startFreshRun(); }
  RunOutcome run(const char* line, bool toDisplay = true) {
    startConsole({&grid, &sink, toDisplay, toDisplay});
    return runToEnd(line, {platform::realFileSystem(), clock});
  }
  testing::FixedClock clock{{12, 34, 56, 78}};
  ScratchDirectory scratch;
  CellGrid grid{25, 80, {12, 1}};
  testing::StringSink sink;
};

TEST_F(MainSequenceTest, ReportLinesAndColours) {
  grid.fill('x', 0x4F);
  const RunOutcome outcome = run("F:1 M:500");
  ASSERT_TRUE(std::holds_alternative<RunEnd>(outcome));
  EXPECT_EQ(std::get<RunEnd>(outcome), RunEnd::completed);

  struct Row {
    const char* text;
    std::uint8_t attribute;
  };
  const Row rows[] = {
      {"Vexdrift v1.00 - A TW2002 Random Fighter Generator.", 0x0C},
      {nullptr, 0x0C},  // the support line: the number is a build setting
      {"If you find this program useful, please make a donation to the author.", 0x0C},
      {"", 0x07},
      {"Opening Twdata.Dat for input/output...", 0x0B},
      {"Sector  385 Targetted for Fighter Toss", 0x03},
      {nullptr, 0x0B},  // the count line, checked below
      {"Fighters engaging Toll Formation.", 0x03},
      {"", 0x07},
      {"Done! ", 0x0A},
  };
  for (int r = 0; r < 10; ++r) {
    SCOPED_TRACE(r + 1);
    if (rows[r].text) {
      std::string text = rows[r].text;
      text.erase(text.find_last_not_of(' ') + 1);  // rowText drops trailing blanks
      EXPECT_EQ(grid.rowText(r + 1), text);
    }
    EXPECT_EQ(grid.at(r + 1, 1).attribute, rows[r].attribute);
  }
  EXPECT_EQ(grid.rowText(2), "Quorvane Support BBS: " + std::string(supportPhoneNumber));
  EXPECT_EQ(grid.at(10, 6).character, ' ');
  EXPECT_EQ(grid.at(10, 6).attribute, 0x0A);  // "Done! " ends with its blank
  const int count = runValues.recordBuffer.fighterCount();
  std::string countLine(1, ' ');
  countLine.append(std::to_string(count)).append("  Fighters invading sector  385");
  EXPECT_EQ(grid.rowText(7), countLine);
  for (int r = 11; r <= 25; ++r) EXPECT_EQ(grid.rowText(r), "") << r;  // cleared
  EXPECT_EQ(sink.bytes, "");  // the display route writes nothing as plain bytes
  restoreConsole();           // the cursor is shown after the last text
  EXPECT_EQ(grid.cursor().row, 11);
  EXPECT_EQ(grid.cursor().column, 1);

  const auto file = ScratchDirectory::readFile("TWDATA.DAT");
  ASSERT_EQ(file.size(), (385u + 152) * 126);
  EXPECT_TRUE(std::equal(runValues.recordBuffer.bytes.begin(), runValues.recordBuffer.bytes.end(),
                         file.begin() + (385 + 151) * 126));
  EXPECT_FALSE(dataFileIsOpen());
}

TEST_F(MainSequenceTest, FormationNames) {
  struct Case {
    const char* line;
    const char* formationLine;
  };
  for (auto c : {Case{"F:0 M:9", "Fighters engaging Defensive Formation."},
                 Case{"F:2 M:9", "Fighters engaging Offensive Formation."},
                 Case{"F:7 M:9", "Fighters engaging  Formation."},
                 Case{"F:-1 M:9", "Fighters engaging  Formation."}}) {
    testing::startFreshRun();
    sink.bytes.clear();
    std::filesystem::remove("TWDATA.DAT");
    run(c.line, false);
    EXPECT_NE(sink.bytes.find(std::string("\r\n") + c.formationLine + "\r\n"), std::string::npos)
        << c.line;
  }
}

TEST_F(MainSequenceTest, ParameterFailureTouchesNothing) {
  const RunOutcome outcome = run("F:1 X:500", false);
  ASSERT_TRUE(std::holds_alternative<RunEnd>(outcome));
  EXPECT_EQ(std::get<RunEnd>(outcome), RunEnd::invalidParameters);
  EXPECT_EQ(sink.bytes, "Invalid command line parameters!\r\n");
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
  EXPECT_EQ(runValues.randomState, kInitialRandomState);  // never seeded
}

TEST_F(MainSequenceTest, BadMaximumEndsWithTheFileOpenAndUnchanged) {
  ScratchDirectory::writeFile("twdata.dat", std::vector<std::uint8_t>(145152, 0));
  const RunOutcome outcome = run("F:1 M:1E999", false);
  ASSERT_TRUE(std::holds_alternative<RunError>(outcome));
  EXPECT_EQ(std::get<RunError>(outcome).number, kOverflow);
  EXPECT_EQ(std::get<RunError>(outcome).site, FailureSite::fighterCount);
  EXPECT_TRUE(dataFileIsOpen());  // the end procedure closes it
  EXPECT_EQ(ScratchDirectory::readFile("twdata.dat"), std::vector<std::uint8_t>(145152, 0));
  EXPECT_TRUE(sink.bytes.ends_with("Sector  385 Targetted for Fighter Toss\r\n"));
}

TEST_F(MainSequenceTest, BadFormationFailsAtItsOwnSite) {
  const RunOutcome outcome = run("F:% M:10", false);
  ASSERT_TRUE(std::holds_alternative<RunError>(outcome));
  EXPECT_EQ(std::get<RunError>(outcome).number, kTypeMismatch);
  EXPECT_EQ(std::get<RunError>(outcome).site, FailureSite::deployment);
}

TEST_F(MainSequenceTest, SearchThatGivesUpEndsWithItsLine) {
  testing::MemoryFileSystem files;
  const testing::Bytes occupied = testing::dataFile([](int) { return 1; });
  files.files["twdata.dat"] = occupied;
  startConsole({&grid, &sink, true, true});
  const RunOutcome outcome = runToEnd("F:1 M:500", {files, clock});
  ASSERT_TRUE(std::holds_alternative<RunEnd>(outcome));
  EXPECT_EQ(std::get<RunEnd>(outcome), RunEnd::noFreeSector);
  EXPECT_EQ(grid.rowText(6), "No sector without fighters found in Twdata.Dat!");
  EXPECT_EQ(grid.at(6, 1).attribute, 0x8C);  // colour 28: bright red, blinking
  EXPECT_EQ(grid.rowText(7), "");
  EXPECT_FALSE(dataFileIsOpen());
  EXPECT_EQ(files.files["twdata.dat"], occupied);
}

TEST_F(MainSequenceTest, ANewDataFileIsNotedOnceItHoldsTheDeployment) {
  // (file there before, command line, the note expected on standard error)
  struct Case {
    const char* what;
    bool fileBefore;
    const char* line;
    bool noted;
  };
  const Case cases[] = {
      {"a file made for the run", false, "F:1 M:500", true},
      {"the game's file", true, "F:1 M:500", false},
      {"a made file that a failure removes", false, "F:1 M:1E999", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::startFreshRun();
    testing::MemoryFileSystem files;
    if (c.fileBefore) files.files["twdata.dat"] = testing::Bytes(145152, 0);
    testing::StringSink notes;
    startConsole({&grid, &sink, false, false});
    sink.bytes.clear();
    runToEnd(c.line, {files, clock, &notes});
    EXPECT_EQ(notes.bytes, c.noted ? "vexdrift: there was no twdata.dat in /games/tw2002, so a new "
                                     "TWDATA.DAT was made there" +
                                         std::string(platform::kTextLineEnd)
                                   : "");
    EXPECT_EQ(sink.bytes.find("vexdrift:"), std::string::npos);  // not in the report
    testing::startFreshRun();  // the file closed while its file system lives
  }
}

TEST_F(MainSequenceTest, FailedCloseAfterTheWriteHasItsOwnSite) {
  // The record is in the file when the close reports its failure: the
  // report says so by its location, so that a script does not run again.
  testing::MemoryFileSystem files;
  files.files["twdata.dat"] = testing::Bytes(145152, 0);
  // Only the close of the file claimed fails, not that of the first look.
  files.beforeLock = [&](std::uint64_t) { files.closeFault = platform::FileFault::ioError; };
  startConsole({&grid, &sink, false, false});
  const RunOutcome outcome = runToEnd("F:1 M:500", {files, clock});
  ASSERT_TRUE(std::holds_alternative<RunError>(outcome));
  EXPECT_EQ(std::get<RunError>(outcome).number, kDeviceIoError);
  EXPECT_EQ(std::get<RunError>(outcome).site, FailureSite::recordClose);
  // It cannot tell whether the deployment is kept: neither success nor a
  // failure that leaves the file as it was.
  EXPECT_EQ(exitStatusOf(std::get<RunError>(outcome)), kOutcomeUnknownStatus);
  EXPECT_EQ(failureReport(std::get<RunError>(outcome)),
            "\r\nDevice I/O error in module VEXDRFT  at address 1A2F:0118\r\n");
  EXPECT_EQ(files.files["twdata.dat"][(385 + 151) * 126 + 42], 41);  // the deployment stays
  EXPECT_FALSE(dataFileIsOpen());
}

}  // namespace
}  // namespace vexdrift
