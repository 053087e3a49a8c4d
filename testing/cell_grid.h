#pragma once
// A display in memory: a grid of cells that tests can inspect.
#include <string>
#include <vector>

#include "platform/display.h"

namespace vexdrift::testing {

struct Cell {
  char character = ' ';
  std::uint8_t attribute = 0x07;
  bool operator==(const Cell&) const = default;
};

using platform::CellPosition;

class CellGrid : public platform::Display {
 public:
  CellGrid(int rows, int columns, CellPosition cursor = {1, 1});

  int rows() const override { return rows_; }
  int columns() const override { return columns_; }
  CellPosition cursorAtStart() const override { return start_; }
  void putText(int row, int column, std::string_view text, std::uint8_t attribute) override;
  void blankRows(int first, int last, std::uint8_t attribute) override;
  void scrollUp(int first, int last, std::uint8_t attribute) override;
  void moveCursor(CellPosition where, std::uint8_t) override { cursor_ = where; }
  void restore() override { restored_ = true; }

  const Cell& at(int row, int column) const;
  // The characters of a row, trailing blanks removed.
  std::string rowText(int row) const;
  // Fills every cell with `c` (to see what a later operation leaves alone).
  void fill(char c, std::uint8_t attribute);
  int putCalls() const { return putCalls_; }
  bool restored() const { return restored_; }
  CellPosition cursor() const { return cursor_; }

 private:
  Cell& cell(int row, int column);
  int rows_, columns_;
  CellPosition start_;
  std::vector<Cell> cells_;
  int putCalls_ = 0;
  bool restored_ = false;
  CellPosition cursor_{0, 0};
};

}  // namespace vexdrift::testing
