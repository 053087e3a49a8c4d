#include "sector/target_search.h"

#include <gtest/gtest.h>

#include <set>

#include "sector/data_file.h"
#include "services/conversions.h"
#include "services/random_source.h"
#include "services/run_error.h"
#include "services/run_values.h"
#include "services/sector_record.h"
#include "testing/data_file_probe.h"
#include "testing/memory_file_system.h"
#include "testing/run_error_of.h"
#include "testing/run_state.h"
#include "testing/scratch_directory.h"
#include "testing/sector_files.h"

namespace vexdrift {
namespace {

using testing::dataFile;
using testing::recordOffset;
using testing::ScratchDirectory;
using testing::stateBefore;

class TargetSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::startFreshRun();
    startDataFile(files);
  }
  void TearDown() override { testing::startFreshRun(); }

  // The sectors the search looked at, in order, from the offsets it read.
  std::vector<int> sectorsRead() const {
    std::vector<int> sectors;
    for (std::uint64_t offset : files.readOffsets)
      sectors.push_back(static_cast<int>(offset / 126) - 151);
    return sectors;
  }
  testing::MemoryFileSystem files;
};

TEST_F(TargetSearchTest, DrawsThatMeanSector500And1000) {
  struct Case {
    std::uint32_t state;
    Single sector, position;
  };
  for (auto c : {Case{0xCDF641, 500, 82027}, Case{0xC4C4EC, 1000, 145027},
                 Case{stateBefore(0x62A1C3), 385, 385 * 126 + 19027}}) {
    files.files.clear();
    startDataFile(files);
    runValues.randomState = c.state;
    const int opensBefore = files.opens;
    const auto found = findTargetSector();  // no file: created empty, every record reads as zeros
    ASSERT_TRUE(found);
    EXPECT_EQ(found->sector, c.sector);
    EXPECT_EQ(found->position, c.position);
    EXPECT_TRUE(dataFileIsOpen());
    EXPECT_TRUE(files.files.contains("TWDATA.DAT"));
    // Both spellings looked for, then the file made; the claim takes the
    // made file's own handle, with no open by name after the create.
    EXPECT_EQ(files.opens - opensBefore, 2);
    closeDataFile();
  }
}

TEST(SectorOfStateTest, EveryStateDrawsTheSectorOfTheExtendedProduct) {
  // The search works the sector out in integers; for each of the 2^24
  // states it is the floor of the draw times 1001 in the extended format,
  // a floor of 0 taken as 500, and its record lies where the working values
  // put it.
  long mismatches = 0;
  for (std::uint32_t state = 0; state < (1u << 24); ++state) {
    const Single draw = static_cast<Single>(state) / 16777216.0f;
    double sector = floorToWhole(static_cast<double>(draw) * 1001);
    if (sector == 0) sector = 500;
    if (sectorOfState(state) != static_cast<int>(sector)) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0);
  for (int sector = 1; sector <= 1000; ++sector)
    EXPECT_EQ(recordPositionOfSector(sector),
              toInt32(static_cast<Single>(static_cast<double>(sector) * 126 + 19027)))
        << sector;
}

TEST_F(TargetSearchTest, TheDrawTimes1001IsFlooredUnrounded) {
  // Draws k / 2^24 whose product with 1001 lies just below a whole number:
  // the extended product keeps it below (sector n - 1), a product rounded
  // to binary32 would reach n. The draws are found and the sectors worked
  // out in integers: floor(k * 1001 / 2^24).
  int checked = 0;
  for (std::uint32_t k = 1; k < (1u << 24) && checked < 3; ++k) {
    const std::uint64_t product = std::uint64_t{k} * 1001;
    if ((product & 0xFFFFFF) < (1u << 24) - 256 || (product >> 24) < 512) continue;
    SCOPED_TRACE(::testing::Message() << "draw " << k << " / 2^24");
    files.files.clear();
    startDataFile(files);
    runValues.randomState = stateBefore(k);
    const auto found = findTargetSector();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->sector, static_cast<Single>(product >> 24));
    closeDataFile();
    ++checked;
  }
  EXPECT_EQ(checked, 3);
}

TEST_F(TargetSearchTest, OnlySectorSevenIsFree) {
  // Sector 13 holds -1 fighters: anything but 0 is occupied.
  files.files["twdata.dat"] = dataFile([](int s) { return s == 7 ? 0 : s == 13 ? -1 : 100 + s; });
  const auto found = findTargetSector();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->sector, 7);
  EXPECT_EQ(runValues.recordBuffer.fighterCount(), 0);
  EXPECT_EQ(runValues.recordBuffer.bytes[0], dataFile([](int) { return 0; })[recordOffset(7)]);
  EXPECT_TRUE(dataFileIsOpen());

  // One open and one read per trial, an open and a second read of the
  // record claimed; every other file handle closed.
  const std::vector<int> sectors = sectorsRead();
  ASSERT_GT(sectors.size(), 2u);
  EXPECT_EQ(files.opens, static_cast<int>(sectors.size()));
  EXPECT_EQ(files.closes, files.opens - 1);
  EXPECT_EQ(files.locks, 1);
  EXPECT_EQ(sectors[sectors.size() - 2], 7);
  EXPECT_EQ(sectors.back(), 7);
  EXPECT_EQ(std::set<int>(sectors.begin(), sectors.end() - 2).count(7), 0u);
}

TEST_F(TargetSearchTest, SectorChangedBetweenTrialsIsReadAnew) {
  files.files["twdata.dat"] = dataFile([](int) { return 5; });
  runValues.randomState = stateBefore(0x62A1C3);  // sector 385 first
  int secondSector = 0;
  files.beforeOpen = [&](int open) {
    if (open != 2) return;
    // Between the first trial and the second, another program takes the
    // fighters out of sector 385; the draw after the second trial's is 385
    // again.
    secondSector = sectorOfState(runValues.randomState);
    files.files["twdata.dat"] = dataFile([](int s) { return s == 385 ? 0 : 5; });
    runValues.randomState = stateBefore(0x62A1C3);
  };
  const auto found = findTargetSector();
  ASSERT_TRUE(found);
  ASSERT_NE(secondSector, 385);
  EXPECT_EQ(files.opens, 4);
  EXPECT_EQ(sectorsRead(), (std::vector<int>{385, secondSector, 385, 385}));
  EXPECT_EQ(found->sector, 385);
}

TEST_F(TargetSearchTest, ARecordAnotherRunTakesIsPassedOver) {
  // Sectors 7 and 9 are free. Another run takes 7 (its deployment lands
  // between this run's read and its claim), or holds the claim of 7 (it is
  // deploying it, however long that takes): the search goes on to 9. A
  // lock that another program holds over 7, with 7 still free, does not
  // keep the run from it.
  const std::uint64_t sector7 = recordOffset(7);
  enum Case { taken, claimed, lockedByAnotherProgram };
  for (Case c : {taken, claimed, lockedByAnotherProgram}) {
    SCOPED_TRACE(c);
    testing::startFreshRun();
    files = testing::MemoryFileSystem{};
    files.files["twdata.dat"] = dataFile([](int s) { return s == 7 || s == 9 ? 0 : 1; });
    if (c == taken)
      files.beforeLock = [&](std::uint64_t offset) {
        if (offset == sector7) files.files["twdata.dat"][sector7 + 104] = 33;
      };
    if (c == claimed) files.claimedByAnotherRun.insert(sector7);
    if (c == lockedByAnotherProgram) files.lockedElsewhere.insert(sector7);
    startDataFile(files);
    runValues.randomState = stateBefore((7u * 16777216u + 1000u) / 1001u);  // sector 7 first
    const auto found = findTargetSector();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->sector, c == lockedByAnotherProgram ? 7 : 9);
    EXPECT_EQ(runValues.recordBuffer.fighterCount(), 0);
    EXPECT_EQ(sectorsRead().front(), 7);
    closeDataFile();
  }
}

TEST_F(TargetSearchTest, FileGoneAfterTheFirstTrialIsNotMadeAgain) {
  // Sector 385, drawn first, is occupied; then the game moves the file away.
  files.files["twdata.dat"] = dataFile([](int s) { return s == 385 ? 1 : 0; });
  runValues.randomState = stateBefore(0x62A1C3);
  files.beforeOpen = [&](int open) {
    if (open == 2) files.files.clear();
  };
  EXPECT_EQ(testing::runErrorOf([] { findTargetSector(); }), kFileNotFound);
  EXPECT_TRUE(files.files.empty());  // no new TWDATA.DAT
  EXPECT_EQ(files.creates, 0);
  EXPECT_FALSE(dataFileIsOpen());
}

TEST_F(TargetSearchTest, NoFreeSectorGivesUp) {
  const auto file = dataFile([](int s) { return s; });
  files.files["twdata.dat"] = file;
  EXPECT_FALSE(findTargetSector());
  EXPECT_EQ(files.opens, kMaxSearchTrials);
  EXPECT_EQ(files.closes, kMaxSearchTrials);
  EXPECT_FALSE(dataFileIsOpen());
  EXPECT_EQ(files.files["twdata.dat"], file);
}

TEST_F(TargetSearchTest, RealFileWithOneFreeSector) {
  ScratchDirectory scratch;
  startDataFile(platform::realFileSystem());
  const auto file = dataFile([](int s) { return s == 7 ? 0 : 1; });
  ScratchDirectory::writeFile("twdata.dat", file);
  const auto found = findTargetSector();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->sector, 7);
  closeDataFile();
  EXPECT_EQ(ScratchDirectory::readFile("twdata.dat"), file);
}

}  // namespace
}  // namespace vexdrift
