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
// Opens the named file of the current directory without regard to case.
// The first open of a run creates it empty (as TWDATA.DAT) when there is
// none; a later one that finds none ends the run with 53 "File not found".
// Read-write where allowed, else write-only, else read-only.
void openDataFile(const std::string& name);
// Reads the 126 bytes at the 1-based position into recordBuffer; bytes the
// file does not hold read as zero.
void readSectorRecord(std::int32_t position);
// Opens the named file as openDataFile does, reads the record at the
// 1-based position as readSectorRecord does, and closes it again: a look at
// a sector, which costs three system calls once the run has found its file.
// A file that the look had to make (there was none) stays open. No file may
// be open before.
void readSectorRecordOnce(const std::string& name, std::int32_t position);
// Takes the record at the 1-based position for this run: claims it against
// other runs of the program (the game never sees the claim) and reads it
// again into recordBuffer. False when another run holds the claim, or the
// record read again holds fighters (another run took it). The claim lasts
// until the file is closed.
bool claimSectorRecord(std::int32_t position);
// Writes recordBuffer at the 1-based position. A failed or short write puts
// back what the file held there (and removes a file the run made) before
// it ends the run.
void writeSectorRecord(std::int32_t position);
// Closes the data file if it is open.
void closeDataFile();
bool dataFileIsOpen();

}  // namespace vexdrift
