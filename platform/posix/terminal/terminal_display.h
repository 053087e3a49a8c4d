#pragma once
// Displays on a real terminal.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/display.h"
#include "platform/posix/terminal/terminal_input.h"

namespace vexdrift::platform {

// A terminal that terminfo describes with cursor addressing, driven through
// its capabilities: colours in PC order, blink, a scroll region that keeps
// the bottom row out of scrolling, the cursor hidden while the program writes.
// Returns null when terminfo knows no such terminal for `fd`.
//
// `findCursor` is given the questions to ask (the cursor's position, u7,
// last; before it, to a terminal of the xterm family, whether the cursor is
// shown and what it looks like) and returns what the terminal said; a
// terminal without the position question is taken to have its cursor on
// the bottom row, shown, of a style it does not tell.
using CursorFinder = std::function<CursorAtStart(std::string_view questions)>;
std::unique_ptr<Display> openTerminalDisplay(int fd, int rows, int columns,
                                             const CursorFinder& findCursor);

// The terminal of a run whose report goes elsewhere: clearing the screen
// (blankRows of every row) sends terminfo's clear, and nothing else is ever
// sent. Null where terminfo knows no terminal with cursor addressing there.
std::unique_ptr<Display> openScreenClearer(int fd, int rows, int columns);

// A terminal without cursor addressing (TERM unset, unknown or dumb): every
// line arrives in order as plain text, with CR LF between rows and blanks
// for skipped columns, and no control sequences.
std::unique_ptr<Display> openPlainDisplay(int fd, int rows, int columns);

// The rows and columns of the terminal's window on `fd` now; unchanged
// where it tells none.
void windowSizeOf(int fd, int& rows, int& columns);

// For signal handlers (async-signal-safe), while the program has touched
// the terminal, else they write nothing. writeEmergencyRestore gives the
// terminal back when a signal ends the process before the end procedure
// can (the scroll region fitted to the window as it is then);
// writeResume puts back what the display needs when a stopped run goes on.
void writeEmergencyRestore(int fd);
void writeResume(int fd);

}  // namespace vexdrift::platform
