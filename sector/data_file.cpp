#include "sector/data_file.h"

#include <algorithm>
#include <memory>

#include "platform/termination.h"
#include "sector/data_file_lookup.h"
#include "sector/file_failures.h"
#include "services/run_error.h"
#include "services/run_values.h"
#include "services/sector_record.h"

namespace vexdrift {

namespace {

// The run's use of the data file, from startDataFile on.
struct DataFileState {
  platform::FileSystem* fileSystem = nullptr;
  std::unique_ptr<platform::File> openFile;
  CaseInsensitiveOpener opener;
  // The name the run looks for, as findDataFile was given it, and the
  // looks at the file's records under the spelling and in the mode the
  // last lookup found.
  std::string name;
  std::unique_ptr<platform::RecordLooks> looks;
  // Once the run has opened its file, a later open that finds none does not
  // make a new one: the game has moved or replaced the file meanwhile, and
  // a deployment written into a new empty file would be lost.
  bool fileFound = false;
  // The run made the file itself, empty: a run that fails leaves no file.
  bool fileCreated = false;
  // The deployment is in the file.
  bool written = false;
  // What the file held where the record lies, as the last read through an
  // open handle found it: the write puts this back if it fails part-way.
  SectorRecord recordAsRead;
  std::size_t bytesAsRead = 0;
  std::uint64_t readPosition = 0;
};
DataFileState state;

// A refusal of the open file: the handle is released (a file the run made
// goes again) and the run ends.
[[noreturn]] void failWithFileClosed(int runError) {
  abandonDataFile();
  raiseRunError(runError);
}

std::uint64_t offsetOf(std::int32_t position) {
  if (!state.openFile) raiseRunError(kBadFileNumber);
  if (position < 1) raiseRunError(kBadRecordNumber);
  return static_cast<std::uint64_t>(position) - 1;
}

}  // namespace

void startDataFile(platform::FileSystem& files) {
  if (state.openFile) raiseRunError(kFileAlreadyOpen);
  state = DataFileState{};
  state.fileSystem = &files;
}

namespace {

// Opens the named file as findDataFile says.
void openDataFile(const std::string& name) {
  if (state.openFile) raiseRunError(kFileAlreadyOpen);
  if (!state.fileSystem) raiseRunError(kBadFileNumber);  // no run has begun to use a file system
  const int refused = state.opener.open(*state.fileSystem, name, !state.fileFound, state.openFile);
  if (refused) {
    state.openFile.reset();
    raiseRunError(refused);
  }
  state.fileCreated = state.fileCreated || state.opener.created();
  state.fileFound = true;
  state.looks = state.fileSystem->looksAt(state.opener.spelling(), state.opener.mode());
}

}  // namespace

void findDataFile(const std::string& name) {
  state.name = name;
  openDataFile(name);
}

namespace {

// Bytes the file does not hold read as zero.
void zeroPastEnd(std::size_t got) {
  std::fill(runValues.recordBuffer.bytes.begin() + static_cast<std::ptrdiff_t>(got),
            runValues.recordBuffer.bytes.end(), std::uint8_t{0});
}

}  // namespace

void readSectorRecord(std::int32_t position) {
  const std::uint64_t offset = offsetOf(position);
  std::size_t got = 0;
  const platform::FileOutcome outcome =
      state.openFile->readAt(offset, runValues.recordBuffer.bytes, got);
  if (!outcome.ok()) failWithFileClosed(runErrorOf(FileStep::transfer, outcome.fault));
  zeroPastEnd(got);
  state.recordAsRead = runValues.recordBuffer;
  state.bytesAsRead = got;
  state.readPosition = offset;
}

void lookAtSectorRecord(std::int32_t position) {
  // The first look reads through the handle that findDataFile opened. A
  // file the run made stays open: the run goes on with that very file,
  // never with whatever its name leads to a moment later.
  if (state.openFile) {
    readSectorRecord(position);
    if (!state.opener.created()) closeDataFile();
    return;
  }
  if (position < 1) raiseRunError(kBadRecordNumber);
  const platform::ReadOnceOutcome look =
      state.looks->readAt(static_cast<std::uint64_t>(position) - 1, runValues.recordBuffer.bytes);
  if (look.open.ok()) {
    if (!look.read.ok()) raiseRunError(runErrorOf(FileStep::transfer, look.read.fault));
    if (!look.close.ok()) raiseRunError(runErrorOf(FileStep::close, look.close.fault));
    zeroPastEnd(look.transferred);
    return;
  }
  // The open is refused: the game renamed the file, replaced it, changed
  // its permissions. It is looked up again the same way, which ends the
  // run if it is gone.
  openDataFile(state.name);
  readSectorRecord(position);
  closeDataFile();
}

bool claimSectorRecord(std::int32_t position) {
  // Another run holds the claim: it is deploying this sector, however long
  // it takes, and this run draws again. Where no claim can be taken (a lock
  // of another program covers it, the file system has no locks), the
  // record is read again and taken as a run without locks takes it, so
  // that another program's lock never turns a free sector into no sector.
  if (!state.openFile) openDataFile(state.name);
  if (state.openFile->claimRecord(offsetOf(position), kSectorRecordSize) !=
      platform::Claim::heldByAnotherRun) {
    readSectorRecord(position);
    if (runValues.recordBuffer.fighterCount() == 0) return true;
  }
  closeDataFile();
  return false;
}

namespace {

// The record at `offset`, read whole: false when the read fails or comes
// up short.
bool readWhole(std::uint64_t offset, SectorRecord& record, platform::FileOutcome& outcome) {
  std::size_t got = 0;
  outcome = state.openFile->readAt(offset, record.bytes, got);
  return outcome.ok() && got == kSectorRecordSize;
}

// The run cannot tell whether the deployment is in the file: it ends with
// the failure at a place of its own, whose status says so.
[[noreturn]] void failUnconfirmed(int runError) {
  try {
    closeDataFile();
  } catch (const RunError&) {
    // The handle is released; what the run could not tell stays the news.
  }
  raiseRunErrorAt(runError, FailureSite::recordUnconfirmed);
}

// After the write: the record reads back as written. A device that keeps
// nothing (/dev/null) or gives other bytes back (/dev/zero) took the write,
// but holds no deployment. Where the read itself fails, the deployment may
// well be in the file: the old record is put back and read again, so
// that the run ends as a failure only where the file is as it was, as a
// success where the deployment reads back after all, and otherwise as
// the failure that cannot tell.
void confirmRecordReadsBack(std::uint64_t offset) {
  SectorRecord written;
  platform::FileOutcome outcome;
  if (readWhole(offset, written, outcome)) {
    if (written.bytes == runValues.recordBuffer.bytes) return;
    failWithFileClosed(kDeviceIoError);
  }
  if (outcome.ok()) failWithFileClosed(kDeviceIoError);  // it reads back short: it kept nothing
  const int runError = runErrorOf(FileStep::transfer, outcome.fault);
  if (offset == state.readPosition) {
    // Past the old end of the file the record as read is the zeros that
    // the growth put there, which stay.
    std::size_t ignored = 0;
    state.openFile->writeAt(offset, state.recordAsRead.bytes, ignored);
  }
  SectorRecord again;
  platform::FileOutcome reread;
  if (readWhole(offset, again, reread)) {
    if (again.bytes == runValues.recordBuffer.bytes) return;
    if (offset == state.readPosition && again.bytes == state.recordAsRead.bytes)
      failWithFileClosed(runError);
  }
  failUnconfirmed(runError);
}

// After the write: the record went into the file that the game still
// calls twdata.dat, whole. The game may have removed the file, renamed
// another into its place or shortened it meanwhile; the deployment is then
// not where the game looks, and the run must not say it is.
void confirmRecordInGameFile(std::uint64_t offset, std::uint64_t lengthBefore) {
  switch (state.openFile->namedBy(state.opener.spelling())) {
    case platform::File::Naming::same: break;
    case platform::File::Naming::gone: failWithFileClosed(kFileNotFound);
    case platform::File::Naming::another: failWithFileClosed(kPathFileAccessError);
  }
  // The write only ever lengthens the file: a file now shorter than the
  // record's end, or than before, was cut by the game under the run.
  platform::FileLength after;
  if (state.openFile->length(after).ok() && after.known &&
      after.bytes < std::max(lengthBefore, offset + kSectorRecordSize))
    failWithFileClosed(kPathFileAccessError);
}

}  // namespace

void writeSectorRecord(std::int32_t position) {
  const std::uint64_t offset = offsetOf(position);
  // From the new length to the record, or to their undo, no termination
  // request cuts in: the file ends up with both or with neither.
  platform::TerminationHold hold;
  platform::FileLength before;
  const bool lengthKnown = state.openFile->length(before).ok() && before.known;
  // The file is shorter than when the record was read: the game emptied or
  // cut it, and the record as read is stale. Nothing is written.
  if (lengthKnown && offset == state.readPosition && state.bytesAsRead > 0 &&
      before.bytes < state.readPosition + state.bytesAsRead)
    failWithFileClosed(kPathFileAccessError);

  // A record beyond the end of the file: the file first gets its new
  // length, in one step, and the record is then written inside it. A
  // process killed between the two leaves zeros there, which read as the
  // old file did, never a part of a record at a new end of the file.
  platform::FileOutcome outcome;
  std::size_t put = 0;
  if (lengthKnown && offset + kSectorRecordSize > before.bytes)
    outcome = state.openFile->growTo(offset + kSectorRecordSize);
  if (outcome.ok()) {
    // The record goes in one write, in file order. The system copies it a
    // page (4 KiB) at a time, and a kill can stop it between two pages: 31
    // of the 1000 records cross a page boundary, every one of them before
    // its fighter count, so what a kill leaves there is the earlier part
    // with the count still 0, and the sector stays free for a later run.
    // Writing the fields in another order would lose that.
    outcome = state.openFile->writeAt(offset, runValues.recordBuffer.bytes, put);
    if (outcome.ok() && put == kSectorRecordSize) {
      confirmRecordInGameFile(offset, lengthKnown ? before.bytes : 0);
      confirmRecordReadsBack(offset);
      state.written = true;
      platform::deploymentIsWritten();
      return;
    }
    if (outcome.ok())
      outcome.fault = platform::FileFault::noSpace;  // a short write: no room for the rest
  }

  // Undo what got through, so the game never finds a torn record: the bytes
  // the file held there go back. The file is never made shorter: zeros
  // that the growth added past the old end stay, and read as free sectors
  // as the missing records of a short file do (another program may have
  // written past the old end meanwhile, and a cut would take its bytes). A
  // file this run made, still holding only zeros, is removed as the file is
  // closed. Best effort: the run ends with the write's failure anyway.
  if (put > 0 && offset == state.readPosition) {
    const std::size_t restore = std::min(put, state.bytesAsRead);
    std::size_t ignored = 0;
    if (restore > 0)
      state.openFile->writeAt(offset, std::span(state.recordAsRead.bytes).first(restore), ignored);
  }
  failWithFileClosed(runErrorOf(FileStep::transfer, outcome.fault));
}

void abandonDataFile() {
  if (state.openFile && state.fileCreated && !state.written)
    state.openFile->removeIfOnlyZeros(state.opener.spelling());
  closeDataFile();
}

void closeDataFile() {
  if (!state.openFile) return;
  std::unique_ptr<platform::File> file = std::move(state.openFile);
  const platform::FileOutcome outcome = file->close();
  if (!outcome.ok()) raiseRunError(runErrorOf(FileStep::close, outcome.fault));
}

bool dataFileWasMade() { return state.fileCreated && state.written; }

// For the tests (testing/data_file_probe.h).
bool dataFileIsOpen() { return state.openFile != nullptr; }

}  // namespace vexdrift
