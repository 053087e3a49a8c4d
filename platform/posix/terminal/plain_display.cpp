// Displays without control sequences.
#include <string>

#include "platform/posix/terminal/terminal_display.h"
#include "platform/posix/write_all.h"

namespace vexdrift::platform {

namespace {

// Follows the console's rows with line ends: the terminal's current line
// stands for `row_`, and a scroll of the output area is one more line end.
class PlainDisplay : public Display {
 public:
  PlainDisplay(int fd, int rows, int columns) : fd_(fd), rows_(rows), columns_(columns) {}
  int rows() const override { return rows_; }
  int columns() const override { return columns_; }
  CellPosition cursorAtStart() const override { return {1, 1}; }

  void putText(int row, int column, std::string_view text, std::uint8_t) override {
    std::string out;
    moveTo(out, {row, column});
    for (char c : text) out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    column_ += static_cast<int>(text.size());
    write(out);
  }

  void blankRows(int first, int, std::uint8_t) override {
    // A screen that cannot be cleared: carry on from the start of a line.
    if (first != 1) return;
    if (column_ > 1) write("\r\n");
    row_ = 1;
    column_ = 1;
  }

  void scrollUp(int, int last, std::uint8_t) override {
    std::string out;
    moveTo(out, {last, 1});
    out += "\r\n";
    write(out);
  }

  void moveCursor(CellPosition where, std::uint8_t) override {
    std::string out;
    moveTo(out, where);
    write(out);
  }

  void show() override {
    if (pending_.empty()) return;
    writeAll(fd_, pending_);
    pending_.clear();
  }

  void restore() override { show(); }

 private:
  void moveTo(std::string& out, CellPosition where) {
    if (where.row != row_ || where.column < column_) {
      const int breaks = where.row > row_ ? where.row - row_ : 1;
      for (int i = 0; i < breaks; ++i) out += "\r\n";
      row_ = where.row;
      column_ = 1;
    }
    if (where.column > column_) out += std::string(where.column - column_, ' ');
    column_ = where.column;
  }

  void write(const std::string& bytes) { pending_ += bytes; }

  int fd_, rows_, columns_;
  int row_ = 1, column_ = 1;
  std::string pending_;  // drawn, not yet shown
};

}  // namespace

std::unique_ptr<Display> openPlainDisplay(int fd, int rows, int columns) {
  return std::make_unique<PlainDisplay>(fd, rows, columns);
}

}  // namespace vexdrift::platform
