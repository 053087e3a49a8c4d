#include "sector/target_search.h"

#include <gtest/gtest.h>

#include <set>

#include "driver/console.h"
#include "platform/cell_grid.h"
#include "platform/standard_output.h"
#include "sector/data_file.h"
#include "sector/sector_record.h"
#include "sector/sector_test_support.h"
#include "services/random_source.h"
#include "services/run_error.h"

namespace vexdrift {
namespace {

using platform::ScratchDirectory;
using testing::dataFile;
using testing::stateBefore;

class TargetSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetDataFile();
    recordBuffer = SectorRecord{};
    randomState = kInitialRandomState;
    startConsole({&grid, &sink, false, false});
  }
  void TearDown() override {
    afterRejectedTrial = nullptr;
    resetDataFile();
  }
  ScratchDirectory scratch;
  platform::CellGrid grid{25, 80};
  platform::StringSink sink;
};

TEST_F(TargetSearchTest, DrawsThatMeanSector500And1000) {
  struct Case { std::uint32_t state; Single sector, position; };
  for (auto c : {Case{0xCDF641, 500, 82027}, Case{0xC4C4EC, 1000, 145027},
                 Case{stateBefore(0x62A1C3), 385, 385 * 126 + 19027}}) {
    resetDataFile();
    randomState = c.state;
    findTargetSector();  // no file: created empty, every record reads as zeros
    EXPECT_EQ(targetSector, c.sector);
    EXPECT_EQ(recordPosition, c.position);
    EXPECT_TRUE(dataFileIsOpen());
    closeDataFile();
  }
  EXPECT_EQ(sink.bytes, "");
}

TEST_F(TargetSearchTest, OnlySectorSevenIsFree) {
  // Sector 13 holds -1 fighters: anything but 0 is occupied.
  ScratchDirectory::writeFile("twdata.dat", dataFile([](int s) { return s == 7 ? 0 : s == 13 ? -1 : 100 + s; }));
  long trials = 1;
  std::set<int> rejected;
  afterRejectedTrial = [&] {
    ++trials;
    rejected.insert(static_cast<int>(targetSector));
  };
  findTargetSector();
  EXPECT_EQ(targetSector, 7);
  EXPECT_EQ(recordBuffer.fighterCount(), 0);
  EXPECT_EQ(recordBuffer.bytes[0], testing::dataFile([](int) { return 0; })[testing::recordOffset(7)]);
  EXPECT_TRUE(dataFileIsOpen());
  EXPECT_GT(trials, 1);
  EXPECT_EQ(rejected.count(7), 0u);
  EXPECT_EQ(sink.bytes, "");  // the search writes nothing, however long it takes
}

TEST_F(TargetSearchTest, SectorChangedBetweenTrialsIsReadAnew) {
  ScratchDirectory::writeFile("twdata.dat", dataFile([](int) { return 5; }));
  randomState = stateBefore(0x62A1C3);  // sector 385 first
  int calls = 0;
  afterRejectedTrial = [&] {
    if (++calls > 1) return;
    ASSERT_EQ(targetSector, 385);
    // Another program takes the fighters out of sector 385, and the next
    // draw is 385 again.
    ScratchDirectory::writeFile("twdata.dat", dataFile([](int s) { return s == 385 ? 0 : 5; }));
    randomState = stateBefore(0x62A1C3);
  };
  findTargetSector();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(targetSector, 385);
}

TEST_F(TargetSearchTest, NoFreeSectorGivesUp) {
  const auto file = dataFile([](int s) { return s; });
  ScratchDirectory::writeFile("twdata.dat", file);
  long trials = 1;
  afterRejectedTrial = [&] { ++trials; };
  try {
    findTargetSector();
    FAIL() << "returned";
  } catch (const RunEnded& end) {
    EXPECT_EQ(end.how, RunEnd::noFreeSector);
  }
  EXPECT_EQ(trials, kMaxSearchTrials + 1);  // the counter's 1 plus one per rejection
  EXPECT_FALSE(dataFileIsOpen());
  EXPECT_EQ(ScratchDirectory::readFile("twdata.dat"), file);
  EXPECT_EQ(sink.bytes, "No sector without fighters found in Twdata.Dat!\r\n");
}

}  // namespace
}  // namespace vexdrift
