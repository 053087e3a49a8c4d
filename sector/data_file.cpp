#include "sector/data_file.h"

#include <algorithm>
#include <memory>

#include "sector/data_file_lookup.h"
#include "sector/sector_record.h"
#include "services/run_error.h"

namespace vexdrift {

namespace {

platform::FileSystem* fileSystem = nullptr;
std::unique_ptr<platform::File> openFile;
CaseInsensitiveOpener opener;
// What the file held where the record lies, as the last read found it: the
// write puts this back if it fails part-way.
SectorRecord recordAsRead;
std::size_t bytesAsRead = 0;
std::uint64_t readPosition = 0;

// A refusal of the open file: the handle is released and the run ends.
[[noreturn]] void failWithFileClosed(int runError) {
  closeDataFile();
  raiseRunError(runError);
}

std::uint64_t offsetOf(std::int32_t position) {
  if (!openFile) raiseRunError(kBadFileNumber);
  if (position < 1) raiseRunError(kBadRecordNumber);
  return static_cast<std::uint64_t>(position) - 1;
}

}  // namespace

void beginDataFileUse(platform::FileSystem& files) {
  if (openFile) raiseRunError(kFileAlreadyOpen);
  fileSystem = &files;
  opener = CaseInsensitiveOpener{};
  bytesAsRead = 0;
  readPosition = 0;
}

void openDataFile(const std::string& name) {
  if (openFile) raiseRunError(kFileAlreadyOpen);
  if (!fileSystem) fileSystem = &platform::realFileSystem();
  const platform::FileOutcome outcome = opener.open(*fileSystem, name, openFile);
  if (!outcome.ok()) {
    openFile.reset();
    raiseRunError(outcome.runError);
  }
}

void readSectorRecord(std::int32_t position) {
  const std::uint64_t offset = offsetOf(position);
  std::size_t got = 0;
  const platform::FileOutcome outcome = openFile->readAt(offset, recordBuffer.bytes, got);
  if (!outcome.ok()) failWithFileClosed(outcome.runError);
  std::fill(recordBuffer.bytes.begin() + static_cast<std::ptrdiff_t>(got), recordBuffer.bytes.end(),
            std::uint8_t{0});
  recordAsRead = recordBuffer;
  bytesAsRead = got;
  readPosition = offset;
}

void writeSectorRecord(std::int32_t position) {
  const std::uint64_t offset = offsetOf(position);
  std::uint64_t oldSize = 0;
  const bool sizeKnown = openFile->size(oldSize).ok();

  std::size_t put = 0;
  platform::FileOutcome outcome = openFile->writeAt(offset, recordBuffer.bytes, put);
  if (outcome.ok() && put == kSectorRecordSize) return;
  if (outcome.ok()) outcome.runError = kDiskFull;  // a short write: no room for the rest

  // Undo what got through, so the game never finds a torn record: the bytes
  // the file held there go back, and a file the write extended gets its old
  // length again. Best effort: the run ends with the write's failure anyway.
  if (put > 0 && offset == readPosition) {
    const std::size_t restore = std::min(put, bytesAsRead);
    std::size_t ignored = 0;
    if (restore > 0)
      openFile->writeAt(offset, std::span(recordAsRead.bytes).first(restore), ignored);
  }
  if (sizeKnown) {
    std::uint64_t newSize = 0;
    if (openFile->size(newSize).ok() && newSize > oldSize) openFile->truncate(oldSize);
  }
  failWithFileClosed(outcome.runError);
}

void closeDataFile() {
  if (!openFile) return;
  std::unique_ptr<platform::File> file = std::move(openFile);
  const platform::FileOutcome outcome = file->close();
  if (!outcome.ok()) raiseRunError(outcome.runError);
}

bool dataFileIsOpen() { return openFile != nullptr; }

}  // namespace vexdrift
