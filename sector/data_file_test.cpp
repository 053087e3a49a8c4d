#include "sector/data_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <optional>

#include "services/conversions.h"
#include "services/run_error.h"
#include "services/run_values.h"
#include "services/sector_record.h"
#include "testing/data_file_probe.h"
#include "testing/memory_file_system.h"
#include "testing/run_error_of.h"
#include "testing/run_state.h"
#include "testing/scratch_directory.h"

namespace vexdrift {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDirectory;
using Bytes = std::vector<std::uint8_t>;

// A file whose every byte tells its offset apart (mod 251).
Bytes patterned(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
  return bytes;
}

// The 1-based byte position of a sector's record.
std::int32_t positionOf(int sector) { return sector * 126 + 19027; }

using testing::runErrorOf;

class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::startFreshRun();
    startDataFile(platform::realFileSystem());
  }
  void TearDown() override { testing::startFreshRun(); }
  ScratchDirectory scratch;
};

TEST_F(DataFileTest, RecordPositions) {
  struct Case {
    int sector;
    std::int32_t position;
  };
  for (auto [sector, position] : {Case{1, 19153}, Case{500, 82027}, Case{1000, 145027}})
    EXPECT_EQ(positionOf(sector), position);

  const Bytes file = patterned(145152 + 500);
  ScratchDirectory::writeFile("twdata.dat", file);
  for (auto [sector, offset] : {Case{1, 19152}, Case{500, 82026}, Case{1000, 145026}}) {
    findDataFile("twdata.dat");
    readSectorRecord(positionOf(sector));
    closeDataFile();
    EXPECT_TRUE(std::equal(runValues.recordBuffer.bytes.begin(), runValues.recordBuffer.bytes.end(),
                           file.begin() + offset))
        << sector;
  }
}

TEST_F(DataFileTest, MissingFileIsCreatedAndGrowsToTheRecord) {
  findDataFile("twdata.dat");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator("."))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"TWDATA.DAT"});
  EXPECT_EQ(fs::file_size("TWDATA.DAT"), 0u);
  readSectorRecord(positionOf(321));
  EXPECT_EQ(runValues.recordBuffer.bytes, SectorRecord{}.bytes);
  runValues.recordBuffer.bytes.fill(0xAB);
  writeSectorRecord(positionOf(321));
  closeDataFile();
  EXPECT_EQ(fs::file_size("TWDATA.DAT"), (321u + 152) * 126);
  const Bytes after = ScratchDirectory::readFile("TWDATA.DAT");
  EXPECT_EQ(after[(321 + 151) * 126], 0xAB);
  EXPECT_EQ(after[(321 + 151) * 126 - 1], 0x00);
}

TEST_F(DataFileTest, ShortFilesReadAsZeros) {
  const std::size_t sector1 = 19152;
  for (std::size_t size : {std::size_t{0}, std::size_t{100}, sector1, sector1 + 50}) {
    SCOPED_TRACE(size);
    ScratchDirectory::writeFile("twdata.dat", patterned(size));
    runValues.recordBuffer.bytes.fill(0xEE);
    findDataFile("twdata.dat");
    readSectorRecord(positionOf(1));
    closeDataFile();
    const std::size_t present = size > sector1 ? size - sector1 : 0;
    for (std::size_t i = 0; i < kSectorRecordSize; ++i)
      ASSERT_EQ(runValues.recordBuffer.bytes[i], i < present ? (sector1 + i) % 251 : 0) << i;
  }
}

TEST_F(DataFileTest, ALookAtARecordFollowsTheFileAsTheGameChangesIt) {
  // Each look opens, reads and closes, as the steps one by one would (the
  // first through the handle the lookup opened); once the file is found the
  // look no longer searches for its name, so a renamed, shortened or
  // removed file must still be met as it is.
  const Bytes file = patterned(145152);
  ScratchDirectory::writeFile("twdata.dat", file);
  findDataFile("twdata.dat");
  EXPECT_TRUE(dataFileIsOpen());
  auto look = [&](int sector) {
    runValues.recordBuffer.bytes.fill(0xEE);
    const int error = runErrorOf([&] { lookAtSectorRecord(positionOf(sector)); });
    EXPECT_FALSE(dataFileIsOpen());
    return error;
  };
  auto holds = [&](int sector, std::size_t present) {
    const std::size_t offset = static_cast<std::size_t>(positionOf(sector)) - 1;
    for (std::size_t i = 0; i < kSectorRecordSize; ++i)
      if (runValues.recordBuffer.bytes[i] != (i < present ? file[offset + i] : 0)) return false;
    return true;
  };
  ASSERT_EQ(look(1), 0);
  EXPECT_TRUE(holds(1, kSectorRecordSize));
  ASSERT_EQ(look(1000), 0);
  EXPECT_TRUE(holds(1000, kSectorRecordSize));

#ifndef _WIN32
  fs::rename("twdata.dat", "TwData.Dat");
  ASSERT_EQ(look(500), 0);
  EXPECT_TRUE(holds(500, kSectorRecordSize));
  fs::rename("TwData.Dat", "twdata.dat");
#endif
  fs::resize_file("twdata.dat", 82026 + 10);
  ASSERT_EQ(look(500), 0);
  EXPECT_TRUE(holds(500, 10));

  fs::remove("twdata.dat");
  EXPECT_EQ(look(500), kFileNotFound);
  EXPECT_TRUE(fs::is_empty("."));  // a lost file is not made anew
}

TEST_F(DataFileTest, NameFoundWithoutRegardToCase) {
#ifdef _WIN32
  GTEST_SKIP() << "the file system itself ignores case: one file has one name";
#endif
  // The name as given comes first, then upper case, then the first other
  // spelling in byte order.
  struct Case {
    std::vector<std::string> present;
    std::string opened;
  };
  const Case cases[] = {
      {{"twdata.dat", "TWDATA.DAT"}, "twdata.dat"},
      {{"TWDATA.DAT", "Twdata.Dat"}, "TWDATA.DAT"},
      {{"twData.dat", "Twdata.Dat"}, "Twdata.Dat"},
      // Byte order, not the order the directory lists them in (made in both
      // orders: a file system lists them by age, or by a hash of the name).
      {{"tWDATA.dat", "TwData.Dat"}, "TwData.Dat"},
      {{"TwData.Dat", "tWDATA.dat"}, "TwData.Dat"},
  };
  for (const auto& c : cases) {
    ScratchDirectory inner;
    startDataFile(platform::realFileSystem());
    for (const auto& name : c.present) ScratchDirectory::writeFile(name, Bytes(145152, 0));
    findDataFile("twdata.dat");
    runValues.recordBuffer.bytes.fill(1);
    writeSectorRecord(positionOf(1));
    closeDataFile();
    for (const auto& name : c.present)
      EXPECT_EQ(ScratchDirectory::readFile(name)[19152], name == c.opened ? 1 : 0) << name;
  }
}

TEST(DataFileLookupTest, ADirectoryThatCannotBeListedGetsNoFileBesideTheGames) {
  // Searched but not listed (mode 0333): the name as given and in upper
  // case are tried; under any other spelling the game's file may be there,
  // so nothing is made and the run ends.
  struct Case {
    std::string present;  // empty: no file at all
    int error;
  };
  const Case cases[] = {{"twdata.dat", 0},
                        {"TWDATA.DAT", 0},
                        {"TwData.Dat", kPathFileAccessError},
                        {"", kPathFileAccessError}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.present);
    testing::startFreshRun();
    testing::MemoryFileSystem files;
    files.listingRefused = true;
    if (!c.present.empty()) files.files[c.present] = Bytes(145152, 0);
    startDataFile(files);
    EXPECT_EQ(runErrorOf([] { findDataFile("twdata.dat"); }), c.error);
    EXPECT_EQ(files.creates, 0);
    EXPECT_EQ(files.files.size(), c.present.empty() ? 0u : 1u);
    closeDataFile();
  }
  testing::startFreshRun();
}

TEST_F(DataFileTest, StoreFixedText) {
  SectorRecord record;
  record.bytes.fill(0xFF);
  storeFixedText(record.noticeTextField(), 41, "This Sector Patrolled by Sol!");
  EXPECT_EQ(std::string(record.bytes.begin() + 43, record.bytes.begin() + 84),
            "This Sector Patrolled by Sol!" + std::string(12, ' '));
  EXPECT_EQ(record.bytes[42], 0xFF);
  EXPECT_EQ(record.bytes[84], 0xFF);
  const std::string long45 = "This Sector Claimed by a Fed StarBase! Really";
  ASSERT_EQ(long45.size(), 45u);
  storeFixedText(record.noticeTextField(), 41, long45);
  EXPECT_EQ(std::string(record.bytes.begin() + 43, record.bytes.begin() + 84),
            long45.substr(0, 41));
  EXPECT_EQ(record.bytes[84], 0xFF);
  storeFixedText(record.noticeLengthField(), 1, "\x29");
  EXPECT_EQ(record.bytes[42], 0x29);
  record.setFighterOwner(1152);
  EXPECT_EQ(record.bytes[110], 0x80);
  EXPECT_EQ(record.bytes[111], 0x04);
  record.setFighterCount(-1);
  EXPECT_EQ(record.bytes[104], 0xFF);
  EXPECT_EQ(record.fighterCount(), -1);
}

TEST_F(DataFileTest, OperationsOutOfOrder) {
  closeDataFile();  // nothing open: nothing happens
  EXPECT_EQ(runErrorOf([] { readSectorRecord(19153); }), kBadFileNumber);
  EXPECT_EQ(runErrorOf([] { writeSectorRecord(19153); }), kBadFileNumber);
  findDataFile("twdata.dat");
  EXPECT_EQ(runErrorOf([] { findDataFile("twdata.dat"); }), kFileAlreadyOpen);
  EXPECT_EQ(runErrorOf([] { readSectorRecord(0); }), kBadRecordNumber);
  EXPECT_EQ(runErrorOf([] { writeSectorRecord(-5); }), kBadRecordNumber);
}

TEST_F(DataFileTest, DirectoryInsteadOfAFile) {
  fs::create_directory("twdata.dat");
  EXPECT_EQ(runErrorOf([] { findDataFile("twdata.dat"); }), kPathFileAccessError);
  EXPECT_FALSE(dataFileIsOpen());
}

TEST_F(DataFileTest, FullDiskReadsZerosAndRefusesTheWrite) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  fs::create_symlink("/dev/full", "twdata.dat");
  findDataFile("twdata.dat");
  runValues.recordBuffer.bytes.fill(0x55);
  readSectorRecord(positionOf(9));
  EXPECT_EQ(runValues.recordBuffer.bytes, SectorRecord{}.bytes);
  EXPECT_EQ(runErrorOf([] { writeSectorRecord(positionOf(9)); }), kDiskFull);
  EXPECT_FALSE(dataFileIsOpen());  // closed before the failure is reported
}

TEST(DataFileWriteTest, AWriteThatComesUpShortIsUndone) {
  // (size of the file, bytes of the record that the write gets through):
  // whatever got through is put back; no length the write needs is taken.
  const std::size_t at = (9 + 151) * 126;
  struct Case {
    std::size_t size;
    std::size_t through;
  };
  const Case cases[] = {
      {145152, 0},   {145152, 1},   {145152, 60},  {145152, 125},  {at + 50, 0},
      {at + 50, 30}, {at + 50, 50}, {at + 50, 80}, {at + 50, 125}, {at, 64},
      {1000, 0},     {1000, 100},   {0, 126 - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "size " << c.size << ", through " << c.through);
    testing::startFreshRun();
    testing::MemoryFileSystem files;
    files.files["twdata.dat"] = patterned(c.size);
    files.sizeLimit = at + c.through;
    startDataFile(files);
    findDataFile("twdata.dat");
    readSectorRecord(positionOf(9));
    runValues.recordBuffer.bytes.fill(0xEE);
    EXPECT_EQ(runErrorOf([] { writeSectorRecord(positionOf(9)); }), kDiskFull);
    EXPECT_FALSE(dataFileIsOpen());
    EXPECT_EQ(files.files["twdata.dat"], patterned(c.size));
  }

  // The length change gets through and the write is refused (the disk is
  // full by then): the file is never made shorter again, so the zeros of
  // the growth stay (they read as free sectors) and every old byte is
  // there.
  for (std::size_t size : {std::size_t{0}, std::size_t{1000}, at + 50}) {
    SCOPED_TRACE(::testing::Message() << "write refused after the growth of " << size);
    testing::startFreshRun();
    testing::MemoryFileSystem files;
    files.files["twdata.dat"] = patterned(size);
    files.writeFault = platform::FileFault::noSpace;
    startDataFile(files);
    findDataFile("twdata.dat");
    readSectorRecord(positionOf(9));
    runValues.recordBuffer.bytes.fill(0xEE);
    EXPECT_EQ(runErrorOf([] { writeSectorRecord(positionOf(9)); }), kDiskFull);
    Bytes grown = patterned(size);
    grown.resize(at + 126, 0);
    EXPECT_EQ(files.files["twdata.dat"], grown);
  }

  // A file the run made itself goes again, at whatever length it was
  // left; an empty one that was there stays, and so does a made one that
  // another program has written into meanwhile.
  for (const char* before : {"no file", "an empty file", "no file, and the game writes into it"}) {
    SCOPED_TRACE(before);
    const bool present = before == std::string_view("an empty file");
    const bool gameWrites = before[0] == 'n' && std::string_view(before).size() > 7;
    testing::startFreshRun();
    testing::MemoryFileSystem files;
    if (present) files.files["TWDATA.DAT"];
    files.writeFault = platform::FileFault::noSpace;
    startDataFile(files);
    findDataFile("twdata.dat");
    readSectorRecord(positionOf(9));
    if (gameWrites) files.files["TWDATA.DAT"] = Bytes(300, 7);
    runValues.recordBuffer.bytes.fill(0xEE);
    EXPECT_EQ(runErrorOf([] { writeSectorRecord(positionOf(9)); }), kDiskFull);
    EXPECT_EQ(files.files.contains("TWDATA.DAT"), present || gameWrites);
    if (present) {
      EXPECT_EQ(files.files["TWDATA.DAT"], Bytes(at + 126, 0));
    }
  }

  // The whole record gets through: only its bytes change.
  testing::MemoryFileSystem files;
  files.files["twdata.dat"] = patterned(at + 50);
  files.sizeLimit = at + 126;
  startDataFile(files);
  findDataFile("twdata.dat");
  readSectorRecord(positionOf(9));
  runValues.recordBuffer.bytes.fill(0xEE);
  writeSectorRecord(positionOf(9));
  closeDataFile();
  Bytes expected = patterned(at);
  expected.resize(at + 126, 0xEE);
  EXPECT_EQ(files.files["twdata.dat"], expected);
  testing::startFreshRun();
}

TEST(DataFileWriteTest, AFailedReadBackEndsAsWhatTheFileHolds) {
  // The write gets through and the read that follows it fails. The old
  // record is put back and read again: the status must then say what the
  // file holds. (The reads: 1 the record, 2 the read-back, 3 the look
  // after the old record is put back.)
  const std::size_t at = (9 + 151) * 126;
  struct Case {
    const char* what;
    bool putBackRefused;  // the write of the old record fails
    bool readAgainFails;
    FailureSite site;  // where the run ends, or recordWrite for no failure
    bool deployed;     // the deployment is in the file afterwards
  };
  const Case cases[] = {
      {"the old record is back", false, false, FailureSite::recordWrite, false},
      {"the put-back refused, the deployment reads", true, false, FailureSite::start, true},
      {"nothing can be read", false, true, FailureSite::recordUnconfirmed, false},
      {"neither written nor read", true, true, FailureSite::recordUnconfirmed, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::size_t size : {std::size_t{145152}, at + 50}) {
      SCOPED_TRACE(::testing::Message() << "a file of " << size << " bytes");
      testing::startFreshRun();
      testing::MemoryFileSystem files;
      files.files["twdata.dat"] = patterned(size);
      files.readFault = [&](int read) {
        return read == 2 || (read == 3 && c.readAgainFails) ? platform::FileFault::ioError
                                                            : platform::FileFault::none;
      };
      files.afterWrite = [&] {
        if (c.putBackRefused) files.writeFault = platform::FileFault::ioError;
      };
      startDataFile(files);
      findDataFile("twdata.dat");
      readSectorRecord(positionOf(9));
      runValues.recordBuffer.bytes.fill(0xEE);
      std::optional<RunError> error;
      try {
        atStep(FailureSite::recordWrite, [] { writeSectorRecord(positionOf(9)); });
      } catch (const RunError& raised) {
        error = raised;
      }
      closeDataFile();
      if (c.site == FailureSite::start) {
        EXPECT_FALSE(error.has_value());
      } else {
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->number, kDeviceIoError);
        EXPECT_EQ(error->site, c.site);
        EXPECT_EQ(exitStatusOf(*error), c.site == FailureSite::recordUnconfirmed
                                            ? kOutcomeUnknownStatus
                                            : kDeviceIoError);
      }
      // Every other byte as it was; the zeros of a growth stay.
      Bytes expected = patterned(size);
      expected.resize(std::max(size, at + 126), 0);
      if (c.deployed) std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(at), 126, 0xEE);
      EXPECT_EQ(files.files["twdata.dat"], expected);
    }
  }
  testing::startFreshRun();
}

TEST(DataFileWriteTest, AFileTheGameChangedUnderTheRunIsToldTruthfully) {
  // Between the read of the record and its write the game empties or cuts
  // its file: the run must not report success, and the cut file gets no
  // stale record. (Removed and replaced files: the whole-run tests.)
  const std::size_t at = (9 + 151) * 126;
  for (std::size_t left : {std::size_t{0}, at + 60}) {
    SCOPED_TRACE(::testing::Message() << "cut to " << left);
    testing::startFreshRun();
    testing::MemoryFileSystem files;
    files.files["twdata.dat"] = patterned(145152);
    startDataFile(files);
    findDataFile("twdata.dat");
    readSectorRecord(positionOf(9));
    files.files["twdata.dat"].resize(left);
    EXPECT_EQ(runErrorOf([] { writeSectorRecord(positionOf(9)); }), kPathFileAccessError);
    EXPECT_FALSE(dataFileIsOpen());
    EXPECT_EQ(files.files["twdata.dat"], patterned(left));
  }
  // A file too short for the record, grown for it and cut back by the game
  // right after the write: the deployment is not in the game's file.
  for (std::size_t left : {std::size_t{0}, at + 60}) {
    SCOPED_TRACE(::testing::Message() << "grown, then cut to " << left);
    testing::startFreshRun();
    testing::MemoryFileSystem files;
    files.files["twdata.dat"] = patterned(1000);
    files.afterWrite = [&] { files.files["twdata.dat"].resize(left); };
    startDataFile(files);
    findDataFile("twdata.dat");
    readSectorRecord(positionOf(9));
    EXPECT_EQ(runErrorOf([] { writeSectorRecord(positionOf(9)); }), kPathFileAccessError);
  }
  testing::startFreshRun();
}

TEST(SectorRecordTest, ACountNeverStandsBeforeAPageBoundaryInItsRecord) {
  // A write that a kill stops between two pages of 4 KiB leaves the earlier
  // part only. In every record that crosses such a boundary, the fighter
  // count lies wholly after it: a cut-short write leaves the count as it
  // was (0, for the sector the run took), and the sector stays free.
  int crossing = 0;
  for (int sector = 1; sector <= 1000; ++sector) {
    const std::size_t start = static_cast<std::size_t>(positionOf(sector)) - 1;
    const std::size_t boundary = (start / 4096 + 1) * 4096;
    if (boundary >= start + kSectorRecordSize) continue;
    ++crossing;
    EXPECT_GE(start + SectorRecord::kFighterCount, boundary) << "sector " << sector;
  }
  EXPECT_EQ(crossing, 31);
}

}  // namespace
}  // namespace vexdrift
