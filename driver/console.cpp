#include "driver/console.h"

#include <algorithm>
#include <string>

#include "driver/number_text.h"
#include "services/run_error.h"

namespace vexdrift {

namespace {

struct ConsoleState {
  platform::Display* display = nullptr;
  platform::ByteSink* output = nullptr;
  bool displayRoute = false;
  bool inputIsConsole = false;
  int rows = 25, columns = 80;
  int row = 1, column = 1;
  int outputColumn = 1;
  std::uint8_t attribute = 0x07;
  bool scrollBeforeFirstTouch = false;
  bool touched = false;
  bool plainWritten = false;  // plain bytes moved the cursor past our bookkeeping
  // The standard-output route's line so far: a line goes out in one write
  // at its end, and so does whatever stands before plain bytes.
  std::string pendingLine;
};
ConsoleState console;

int outputAreaEnd() { return console.rows - 1; }

void writePendingLine() {
  if (console.pendingLine.empty()) return;
  console.output->write(console.pendingLine);
  console.pendingLine.clear();
}

// The first thing the run does to the display. A cursor found on the bottom
// row was moved up at start; the output area now scrolls once so the line
// the cursor stood on stays visible.
void touchDisplay() {
  console.touched = true;
  if (console.scrollBeforeFirstTouch) {
    console.scrollBeforeFirstTouch = false;
    console.display->scrollUp(1, outputAreaEnd(), console.attribute);
  }
}

void endDisplayLine() {
  console.column = 1;
  if (console.row >= outputAreaEnd())
    console.display->scrollUp(1, outputAreaEnd(), console.attribute);
  else
    ++console.row;
}

void endLine() {
  if (console.displayRoute) {
    touchDisplay();
    endDisplayLine();
    console.display->show();
  } else {
    console.pendingLine += "\r\n";
    writePendingLine();
    console.outputColumn = 1;
  }
}

// An item that does not fit in the rest of a line that already holds
// something starts on a new line; then its characters follow one another,
// wrapping at column W.
void placeItem(std::string_view item) {
  const int length = static_cast<int>(std::min<std::size_t>(item.size(), 1 << 30));
  const int column = console.displayRoute ? console.column : console.outputColumn;
  if (column > 1 && length > console.columns - (column - 1)) endLine();

  if (!console.displayRoute) {
    console.pendingLine += item;
    console.outputColumn += length;
    return;
  }
  touchDisplay();
  while (!item.empty()) {
    if (console.column > console.columns) endDisplayLine();
    const auto room = static_cast<std::size_t>(console.columns - console.column + 1);
    const std::string_view piece = item.substr(0, room);
    console.display->putText(console.row, console.column, piece, console.attribute);
    console.column += static_cast<int>(piece.size());
    item.remove_prefix(piece.size());
  }
}

}  // namespace

void startConsole(const ConsoleSetup& setup) {
  console = ConsoleState{};
  console.display = setup.display;
  console.output = setup.output;
  console.displayRoute = setup.outputIsConsole;
  console.inputIsConsole = setup.inputIsConsole;
  console.rows = std::max(2, setup.display->rows());
  console.columns = std::max(1, setup.display->columns());
  const platform::CellPosition at = setup.display->cursorAtStart();
  console.row = std::clamp(at.row, 1, console.rows);
  console.column = std::clamp(at.column, 1, console.columns);
  if (console.row == console.rows) {
    console.row = console.rows - 1;
    console.scrollBeforeFirstTouch = console.displayRoute;
  }
}

void clearScreen() {
  // Cleared on both routes: with standard output redirected the display is
  // still the sysop's screen.
  if (console.displayRoute) touchDisplay();
  // The output area and the bottom row, in one go: a terminal clears its
  // whole screen with one sequence.
  console.display->blankRows(1, console.rows, console.attribute);
  // On the other route nothing else is drawn there: the screen clears now.
  if (!console.displayRoute) console.display->show();
  console.row = 1;
  console.column = 1;
}

void setColor(int foreground) {
  if (foreground < 0 || foreground > 31) raiseRunError(kIllegalFunctionCall);
  if (console.displayRoute) touchDisplay();
  console.attribute = static_cast<std::uint8_t>(foreground >= 16 ? 0x80 | (foreground - 16)
                                                                 : foreground);  // background 0
}

void writeText(std::string_view text) { placeItem(text); }

void writeLine(std::string_view text) {
  placeItem(text);
  endLine();
}

void writeInteger(std::int16_t value) { placeItem(integerText(value) + " "); }

void writeSingleLine(Single value) {
  placeItem(singleText(value) + " ");
  endLine();
}

bool consoleIsInteractive() { return console.displayRoute && console.inputIsConsole; }

namespace {
// Puts the display's cursor where the console's is. A pending wrap shows on
// column W; the line end that starts every plain text resolves it.
void syncCursor() {
  if (console.displayRoute && console.touched && !console.plainWritten)
    console.display->moveCursor({console.row, std::min(console.column, console.columns)},
                                console.attribute);
}
}  // namespace

void writePlainOutput(std::string_view bytes) {
  syncCursor();
  console.display->show();
  console.plainWritten = true;
  console.pendingLine += bytes;
  writePendingLine();
}

void restoreConsole() {
  writePendingLine();
  syncCursor();
  console.display->restore();
}

}  // namespace vexdrift
