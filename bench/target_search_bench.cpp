// The sector search on a file where only one sector is free: trials per
// second, next to a bare loop of the same three file calls (open, read at a
// position, close) on the same file.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <vector>

#include "platform/file_system.h"
#include "sector/data_file.h"
#include "sector/target_search.h"
#include "services/random_source.h"
#include "services/sector_record.h"
#include "testing/scratch_directory.h"

namespace {

using namespace vexdrift;

// A scratch directory whose twdata.dat has only sector 7 free.
class OneFreeSectorFile {
 public:
  OneFreeSectorFile() {
    std::vector<std::uint8_t> data(19152 + 1000 * 126, 0);
    for (int s = 1; s <= 1000; ++s)
      if (s != 7) data[(s + 151) * 126 + 104] = 1;
    testing::ScratchDirectory::writeFile("twdata.dat", data);
  }

 private:
  testing::ScratchDirectory scratch_;
};

// The real file system, with a count of opens: one per trial.
class CountingFileSystem : public platform::FileSystem {
 public:
  platform::FileOutcome open(const std::string& name, platform::AccessMode mode,
                             std::unique_ptr<platform::File>& file) override {
    ++opens;
    return real_.open(name, mode, file);
  }
  // Each look is counted as an open too.
  class CountingLooks : public platform::RecordLooks {
   public:
    CountingLooks(std::unique_ptr<platform::RecordLooks> real, long& opens)
        : real_(std::move(real)), opens_(opens) {}
    platform::ReadOnceOutcome readAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
      ++opens_;
      return real_->readAt(offset, into);
    }

   private:
    std::unique_ptr<platform::RecordLooks> real_;
    long& opens_;
  };
  std::unique_ptr<platform::RecordLooks> looksAt(const std::string& name,
                                                 platform::AccessMode mode) override {
    return std::make_unique<CountingLooks>(real_.looksAt(name, mode), opens);
  }
  platform::FileOutcome create(const std::string& name, std::unique_ptr<platform::File>& file,
                               bool& created) override {
    return real_.create(name, file, created);
  }
  platform::FileOutcome currentDirectory(std::string& path) override {
    return real_.currentDirectory(path);
  }
  platform::FileOutcome namesInCurrentDirectory(std::vector<std::string>& names) override {
    return real_.namesInCurrentDirectory(names);
  }
  long opens = 0;

 private:
  platform::FileSystem& real_ = platform::realFileSystem();
};

void BM_SearchTrials(benchmark::State& state) {
  OneFreeSectorFile file;
  CountingFileSystem files;
  for (auto _ : state) {
    startDataFile(files);
    findTargetSector();
    closeDataFile();
  }
  const long trials = files.opens;
  state.counters["trials/s"] =
      benchmark::Counter(static_cast<double>(trials), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SearchTrials)->Unit(benchmark::kMillisecond);

void BM_BareOpenReadClose(benchmark::State& state) {
  OneFreeSectorFile file;
  platform::FileSystem& fileSystem = platform::realFileSystem();
  std::array<std::uint8_t, 126> record{};
  long trials = 0;
  std::uint32_t state24 = kInitialRandomState;
  for (auto _ : state) {
    std::unique_ptr<platform::File> handle;
    fileSystem.open("twdata.dat", platform::AccessMode::readWrite, handle);
    std::size_t got = 0;
    state24 = state24 * 0xFD43FD + 0xC39EC3;
    handle->readAt(((state24 >> 8) % 1000 + 152) * 126ull, record, got);
    handle->close();
    ++trials;
  }
  state.counters["trials/s"] =
      benchmark::Counter(static_cast<double>(trials), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareOpenReadClose);

}  // namespace
