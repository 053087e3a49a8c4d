#pragma once
// What tests look at of the data file's state, which the program itself
// never asks: defined beside that state, in sector/data_file.cpp.

namespace vexdrift {

// Whether a handle of the data file is open: from a look at a file the run
// made, or from a claim, until the close.
bool dataFileIsOpen();

}  // namespace vexdrift
