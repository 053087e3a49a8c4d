#include "sector/fighter_deployment.h"

#include <gtest/gtest.h>

#include <string>

#include "services/random_source.h"
#include "services/run_error.h"
#include "services/run_values.h"
#include "services/sector_record.h"
#include "testing/sector_files.h"

namespace vexdrift {
namespace {

using testing::stateBefore;

// A state whose next draw is the smallest draw not below `u`.
std::uint32_t stateForDraw(double u) {
  auto k = static_cast<std::uint32_t>(u * 16777216.0);
  if (k / 16777216.0 < u) ++k;
  return stateBefore(k);
}

class FighterDeploymentTest : public ::testing::Test {
 protected:
  void SetUp() override { fillRecord(); }
  // A record whose every byte tells its place, with no fighters.
  static void fillRecord() {
    for (std::size_t i = 0; i < kSectorRecordSize; ++i)
      runValues.recordBuffer.bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    runValues.recordBuffer.setFighterCount(0);
  }
  std::string notice() const {
    return std::string(runValues.recordBuffer.bytes.begin() + 43,
                       runValues.recordBuffer.bytes.begin() + 84);
  }
};

TEST_F(FighterDeploymentTest, ProductsAreFlooredUnrounded) {
  // The draw 5327924 / 2^24 times this maximum is 4862.99999999999997...,
  // which the extended product keeps below 4863; rounded to binary64 or to
  // binary32 it would be 4863.
  runValues.randomState = stateBefore(5327924);
  drawFighterCount(0x1.de89a749e0ab9p+13);  // 15313.206683879123
  EXPECT_EQ(runValues.recordBuffer.fighterCount(), 4862);

  // Owner draws k / 2^24 with k * 5 just below a whole number n: the owner
  // draw is n - 1; a product rounded to binary32 would be n, the next owner
  // (or, above the StarDock's 4, none). Found and worked out in integers.
  const std::int16_t ownerOfDraw[] = {1152, 1152, 1153, 1154, 1155};
  int checked = 0;
  for (std::uint32_t k = (1u << 24) - 1; k > 0; --k) {
    const std::uint64_t product = std::uint64_t{k} * 5;
    if ((product & 0xFFFFFF) < (1u << 24) - 4) continue;
    SCOPED_TRACE(::testing::Message() << "draw " << k << " / 2^24");
    runValues.randomState = stateBefore(k);
    deployFighters(1);
    EXPECT_EQ(runValues.recordBuffer.fighterOwner(), ownerOfDraw[product >> 24]);
    ++checked;
  }
  EXPECT_EQ(checked, 4);  // one below each of 1, 2, 3 and 4
}

TEST_F(FighterDeploymentTest, OwnerTable) {
  struct Case {
    double draw;
    std::int16_t owner;
    std::string text;
  };
  const std::string sol = "This Sector Patrolled by Sol!" + std::string(12, ' ');
  const std::string fed = "This Sector Claimed by a Fed StarBase!" + std::string(3, ' ');
  const std::string dock = "This Sector Belongs to the StarDock!" + std::string(5, ' ');
  const Case cases[] = {
      {0.0, 1152, sol}, {0.1, 1152, sol}, {0.19999, 1152, sol}, {0.2, 1152, sol},
      {0.4, 1153, fed}, {0.6, 1154, fed}, {0.8, 1155, dock},    {0.99999994, 1155, dock},
  };
  for (const auto& c : cases) {
    fillRecord();
    runValues.randomState = stateForDraw(c.draw);
    deployFighters(1);
    EXPECT_EQ(runValues.recordBuffer.fighterOwner(), c.owner) << c.draw;
    EXPECT_EQ(notice(), c.text) << c.draw;
    EXPECT_EQ(runValues.recordBuffer.bytes[42], 41);
  }
}

TEST_F(FighterDeploymentTest, FormationValues) {
  struct Case {
    double formation;
    std::int16_t mode;
  };
  for (auto c : {Case{2, 2}, Case{7, 7}, Case{1.5, 2}, Case{2.5, 2}, Case{0.5, 0}, Case{-0.5, 0},
                 Case{0, 0}, Case{-32768, -32768}, Case{32767.49, 32767}}) {
    deployFighters(c.formation);
    EXPECT_EQ(runValues.recordBuffer.fighterMode(), c.mode) << c.formation;
  }
}

TEST_F(FighterDeploymentTest, FighterCounts) {
  struct Case {
    double draw;
    double maximum;
    int count;
  };
  const double top = 0.99999994;
  const Case cases[] = {
      {top, 100, 99},      {0.0, 100, 0},  {top, 1, 0},         {top, 2.5, 2},
      {0.4, 2.5, 1},       {top, 0, 0},    {top, -10, -10},     {0.0, -10, 0},
      {1e-7, -10, -1},     {0.95, 2.5, 2}, {top, 32768, 32767}, {0.9999695420265198, 32768, 32767},
      {0.5, 32769, 16384},
  };
  for (const auto& c : cases) {
    runValues.randomState = stateForDraw(c.draw);
    drawFighterCount(c.maximum);
    EXPECT_EQ(runValues.recordBuffer.fighterCount(), c.count) << c.draw << " x " << c.maximum;
  }
}

TEST_F(FighterDeploymentTest, FailingConversionsChangeNothing) {
  const SectorRecord before = runValues.recordBuffer;
  struct Case {
    double draw;
    double maximum;
    double formation;
    int error;
  };
  for (auto c : {Case{0.9999695420265198, 32769, 1, kOverflow}, Case{0.5, 65536, 1, kOverflow},
                 Case{0.1, 1, 40000, kOverflow}, Case{0.1, 1, -32768.51, kOverflow}}) {
    runValues.recordBuffer = before;
    runValues.randomState = stateForDraw(c.draw);
    try {
      drawFighterCount(c.maximum);
      deployFighters(c.formation);
      ADD_FAILURE() << c.maximum << " " << c.formation;
    } catch (const RunError& e) {
      EXPECT_EQ(e.number, c.error);
    }
    // Nothing but the count (0 here, as before) was set before the failure.
    EXPECT_EQ(runValues.recordBuffer.bytes, before.bytes) << c.maximum << " " << c.formation;
  }
}

TEST_F(FighterDeploymentTest, OnlyTheFiveFieldsChange) {
  const SectorRecord before = runValues.recordBuffer;
  runValues.randomState = 0x123456;
  drawFighterCount(500);
  deployFighters(1);
  for (std::size_t i = 0; i < kSectorRecordSize; ++i) {
    const bool field = (i >= 42 && i <= 83) || i == 104 || i == 105 || i == 110 || i == 111 ||
                       i == 118 || i == 119;
    if (!field) {
      EXPECT_EQ(runValues.recordBuffer.bytes[i], before.bytes[i]) << i;
    }
  }
}

}  // namespace
}  // namespace vexdrift
