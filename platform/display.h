#pragma once
// A text display of character cells with PC colour attributes.
//
// Rows and columns count from 1. An attribute holds the foreground colour in
// bits 0-3 (PC palette: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 light grey, 8-15 their bright forms), the background in bits 4-6
// and blink in bit 7. The console decides where everything goes; a display
// only puts cells where it is told.
#include <cstdint>
#include <memory>
#include <string_view>

namespace vexdrift::platform {

struct CellPosition {
  int row;
  int column;
};

class Display {
 public:
  virtual ~Display() = default;
  virtual int rows() const = 0;
  virtual int columns() const = 0;
  // Where the cursor stood when the program started.
  virtual CellPosition cursorAtStart() const = 0;
  // Writes `text` into the cells of `row` from `column` on, all with `attribute`.
  // The text fits in the row.
  virtual void putText(int row, int column, std::string_view text, std::uint8_t attribute) = 0;
  // Blanks rows first to last (inclusive) with `attribute`.
  virtual void blankRows(int first, int last, std::uint8_t attribute) = 0;
  // Moves rows first+1 to last up by one; row `last` becomes blank cells with
  // `attribute`. Rows outside the range stay as they are.
  virtual void scrollUp(int first, int last, std::uint8_t attribute) = 0;
  // Puts the (hidden) cursor at `where`, so that plain bytes written to the
  // display's terminal appear there, in the colour of `attribute` (the one
  // the run set last: plain bytes choose none of their own).
  virtual void moveCursor(CellPosition where, std::uint8_t attribute) = 0;
  // Sends what the calls before drew to the screen. A display may hold its
  // output until then (a terminal takes it in one write); the console shows
  // every line as it ends, and all before plain bytes.
  virtual void show() {}
  // Gives the screen back: the cursor shown where it stands, the display's
  // own state (scroll region, attributes) as it was before the program. Does
  // nothing when the program never touched the display.
  virtual void restore() = 0;
};

// No display at all (standard output redirected, no console to clear).
std::unique_ptr<Display> openNoDisplay(int rows, int columns);

}  // namespace vexdrift::platform
