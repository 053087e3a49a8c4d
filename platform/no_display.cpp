/*
 * Stands in where there is no screen: it reports the size it was given and drops all drawing, so
 * callers can draw without checking for a display.
 */
#include "platform/display.h"

namespace vexdrift::platform {

namespace {

class NoDisplay : public Display {
 public:
  NoDisplay(int rows, int columns) : rows_(rows), columns_(columns) {}
  int rows() const override { return rows_; }
  int columns() const override { return columns_; }
  // Rows and columns count from 1, so this is the top left cell, whatever the size.
  CellPosition cursorAtStart() const override { return {1, 1}; }
  void putText(int, int, std::string_view, std::uint8_t) override {}
  void blankRows(int, int, std::uint8_t) override {}
  void scrollUp(int, int, std::uint8_t) override {}
  void moveCursor(CellPosition, std::uint8_t) override {}
  void restore() override {}

 private:
  int rows_, columns_;
};

}  // namespace

std::unique_ptr<Display> openNoDisplay(int rows, int columns) {
  return std::make_unique<NoDisplay>(rows, columns);
}

}  // namespace vexdrift::platform
