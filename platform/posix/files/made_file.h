#pragma once
// The data file a run made because there was none: if the run ends before
// its deployment is written, by a failure or by a termination request, the
// file goes again, so that a failed run leaves the directory as it found
// it. It goes only while it is still the run's own: the name still leads
// to it (not through a link) and it holds nothing but zero bytes, at
// whatever length a full disk left it. A file the game has written into
// meanwhile stays.
//
// Everything here is safe to call from a signal handler.

namespace vexdrift::platform {

// Removes `name` (of the current directory) if it names the open file
// `fd` itself and that file holds only zero bytes.
void removeIfOnlyZeros(int fd, const char* name);

// The run has made `name` and holds it open as `fd`; until madeFileClosed
// or madeFileKept, a termination request removes it as above.
void madeFileOpened(int fd, const char* name);
// The descriptor is about to be closed.
void madeFileClosed(int fd);
// The deployment is in it: it is the run's file no longer, whatever ends
// the run.
void madeFileKept();
// For the handlers of termination requests: removes the made file, if
// one is held, as removeIfOnlyZeros does.
void removeMadeFile();

}  // namespace vexdrift::platform
