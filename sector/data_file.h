#pragma once
// The game's data file, opened anew for each sector the program looks at.
// At most one handle is open at a time; every failure ends the run.
#include <cstdint>
#include <string>

#include "platform/file_system.h"

namespace vexdrift {

// Starts a run's use of the data file, which lives on `files`: nothing of
// the file's name is known yet. No file may be open. Every run begins so;
// an open before it ends with run error 52.
void startDataFile(platform::FileSystem& files);
// Reads the 126 bytes at the 1-based position into runValues.recordBuffer; bytes the
// file does not hold read as zero.
void readSectorRecord(std::int32_t position);
// The game's data file, in the current directory, in any letter case.
inline constexpr char kDataFileName[] = "twdata.dat";

// Finds the named file of the current directory without regard to case and
// keeps it open for the first look. The first open of a run creates it
// empty (as TWDATA.DAT) when there is none; a later open, by a look whose
// open is refused or by a claim, that finds none ends the run with 53 "File
// not found". Read-write where allowed, else write-only, else read-only.
// No file may be open: a second one ends the run with 55.
void findDataFile(const std::string& name);
// A look at the sector whose record lies at the 1-based position: reads it
// into runValues.recordBuffer as readSectorRecord does and closes the file
// again. Once the file is found, a look is three system calls (open, read,
// close); the first one reads through the handle findDataFile opened. A
// file the run made stays open. A look whose open is refused looks the
// file up again, which ends the run when it is gone.
void lookAtSectorRecord(std::int32_t position);
// Takes the record at the 1-based position for this run: claims it against
// other runs of the program (the game never sees the claim) and reads it
// again into runValues.recordBuffer, opening the file again when the look
// closed it. False, with the file closed, when another run holds the
// claim, or the record read again holds fighters (another run took it).
// The claim lasts until the file is closed.
bool claimSectorRecord(std::int32_t position);
// Writes runValues.recordBuffer at the 1-based position and reads it back.
// A failed or short write puts back what the file held there (and removes
// a file the run made) before it ends the run; the file is never made
// shorter. A read-back that fails ends the run as a failure only where the
// old record reads back again, and at FailureSite::recordUnconfirmed where
// the run cannot tell.
void writeSectorRecord(std::int32_t position);
// Closes the data file if it is open.
void closeDataFile();
// As the run ends with a failure: a file the run made, which still holds
// only zeros, is removed; then the data file is closed if it is open.
void abandonDataFile();
// Whether the run made the data file, because there was none, and its
// deployment is in it.
bool dataFileWasMade();

}  // namespace vexdrift
