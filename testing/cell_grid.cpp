/*
 * Keeps a screen as one vector of cells that tests can read back. Drawing goes through cell(),
 * whose range check turns a position outside the grid into an exception; only fill works on the
 * vector directly.
 */
#include "testing/cell_grid.h"

#include <algorithm>
#include <stdexcept>

namespace vexdrift::testing {

CellGrid::CellGrid(int rows, int columns, CellPosition cursor)
    : rows_(rows), columns_(columns), start_(cursor), cells_(rows * columns) {}

Cell& CellGrid::cell(int row, int column) {
  if (row < 1 || row > rows_ || column < 1 || column > columns_)
    throw std::out_of_range("cell outside the grid");
  // Rows and columns count from 1: with 80 columns, row 2, column 3 is index 82.
  return cells_[(row - 1) * columns_ + (column - 1)];
}

const Cell& CellGrid::at(int row, int column) const {
  return const_cast<CellGrid*>(this)->cell(row, column);
}

void CellGrid::putText(int row, int column, std::string_view text, std::uint8_t attribute) {
  ++putCalls_;
  // Text does not wrap: past the last column it throws, with the earlier characters already
  // stored.
  for (std::size_t i = 0; i < text.size(); ++i)
    cell(row, column + static_cast<int>(i)) = Cell{text[i], attribute};
}

void CellGrid::blankRows(int first, int last, std::uint8_t attribute) {
  for (int r = first; r <= last; ++r)
    for (int c = 1; c <= columns_; ++c) cell(r, c) = Cell{' ', attribute};
}

void CellGrid::scrollUp(int first, int last, std::uint8_t attribute) {
  // Going down, row r + 1 is still unchanged when it is copied.
  for (int r = first; r < last; ++r)
    for (int c = 1; c <= columns_; ++c) cell(r, c) = cell(r + 1, c);
  blankRows(last, last, attribute);
}

std::string CellGrid::rowText(int row) const {
  std::string text;
  for (int c = 1; c <= columns_; ++c) text += at(row, c).character;
  // For an all-blank row npos + 1 wraps to 0, which erases everything.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void CellGrid::fill(char c, std::uint8_t attribute) {
  std::fill(cells_.begin(), cells_.end(), Cell{c, attribute});
}

}  // namespace vexdrift::testing
