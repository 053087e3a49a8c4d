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
// Once the run has opened its file, a later open that finds none does not
// make a new one: the game has moved or replaced the file meanwhile, and a
// deployment written into a new empty file would be lost.
bool fileFound = false;
// The run made the file itself, empty: a write that fails leaves no file.
bool fileCreated = false;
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
  fileFound = false;
  fileCreated = false;
  bytesAsRead = 0;
  readPosition = 0;
}

void openDataFile(const std::string& name) {
  if (openFile) raiseRunError(kFileAlreadyOpen);
  if (!fileSystem) fileSystem = &platform::realFileSystem();
  const platform::FileOutcome outcome = opener.open(*fileSystem, name, !fileFound, openFile);
  if (!outcome.ok()) {
    openFile.reset();
    raiseRunError(outcome.runError);
  }
  fileCreated = fileCreated || opener.created();
  fileFound = true;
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

bool claimSectorRecord(std::int32_t position) {
  const std::uint64_t offset = offsetOf(position);
  if (!openFile->lockRange(offset, kSectorRecordSize)) return false;
  readSectorRecord(position);
  return recordBuffer.fighterCount() == 0;
}

void writeSectorRecord(std::int32_t position) {
  const std::uint64_t offset = offsetOf(position);
  platform::FileLength before;
  const bool lengthKnown = openFile->length(before).ok() && before.known;

  // A record beyond the end of the file: the file first gets its new
  // length, in one step, and the record is then written inside it. A
  // process killed between the two leaves zeros there, which read as the
  // old file did, never a part of a record at a new end of the file.
  platform::FileOutcome outcome;
  std::size_t put = 0;
  if (lengthKnown && offset + kSectorRecordSize > before.bytes)
    outcome = openFile->setLength(offset + kSectorRecordSize);
  if (outcome.ok()) {
    outcome = openFile->writeAt(offset, recordBuffer.bytes, put);
    if (outcome.ok() && put == kSectorRecordSize) return;
    if (outcome.ok()) outcome.runError = kDiskFull;  // a short write: no room for the rest
  }

  // Undo what got through, so the game never finds a torn record: the bytes
  // the file held there go back, and a file the write extended gets its old
  // length again; a file this run made is removed. Best effort: the run
  // ends with the write's failure anyway.
  if (put > 0 && offset == readPosition) {
    const std::size_t restore = std::min(put, bytesAsRead);
    std::size_t ignored = 0;
    if (restore > 0)
      openFile->writeAt(offset, std::span(recordAsRead.bytes).first(restore), ignored);
  }
  if (lengthKnown) {
    platform::FileLength after;
    if (openFile->length(after).ok() && after.bytes > before.bytes) openFile->setLength(before.bytes);
  }
  if (fileCreated) openFile->removeIfEmpty(opener.spelling());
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
