#include "driver/console.h"

#include <gtest/gtest.h>

#include <string>

#include "services/run_error.h"
#include "testing/cell_grid.h"
#include "testing/string_sink.h"

namespace vexdrift {
namespace {

using testing::CellGrid;

class DisplayRouteTest : public ::testing::Test {
 protected:
  void start(CellGrid& grid) { startConsole({&grid, &sink, true, true}); }
  testing::StringSink sink;
};

TEST_F(DisplayRouteTest, ItemThatDoesNotFitStartsOnTheNextLine) {
  const std::string item(30, 'b');
  for (int column : {60, 51}) {
    CellGrid grid(25, 80);
    start(grid);
    clearScreen();
    writeText(std::string(column - 1, 'a'));
    writeText(item);
    if (column == 60) {
      EXPECT_EQ(grid.rowText(1), std::string(59, 'a'));
      EXPECT_EQ(grid.rowText(2), item);
    } else {
      EXPECT_EQ(grid.rowText(1), std::string(50, 'a') + item);
      EXPECT_EQ(grid.at(1, 80).character, 'b');
      EXPECT_EQ(grid.rowText(2), "");  // the wrap is pending
      writeText("c");                  // and made by the next character
      EXPECT_EQ(grid.at(2, 1).character, 'c');
    }
  }
  EXPECT_EQ(sink.bytes, "");
}

TEST_F(DisplayRouteTest, FullLineThenLineEndBreaksOnce) {
  CellGrid grid(25, 80);
  start(grid);
  clearScreen();
  writeLine(std::string(80, 'x'));
  writeLine("next");
  EXPECT_EQ(grid.rowText(1), std::string(80, 'x'));
  EXPECT_EQ(grid.rowText(2), "next");
  writeText("@");
  EXPECT_EQ(grid.at(3, 1).character, '@');
}

TEST_F(DisplayRouteTest, PendingWrapIsMadeByTheNextCharacter) {
  CellGrid grid(25, 80);
  start(grid);
  clearScreen();
  writeText(std::string(80, 'x'));
  EXPECT_EQ(grid.rowText(2), "");  // no line break yet
  writeText("y");                  // fits nowhere on row 1: new line, then y
  EXPECT_EQ(grid.rowText(2), "y");
  // An item longer than a line, at the start of a line: no break before it.
  writeLine("");
  writeText(std::string(100, 'z'));
  EXPECT_EQ(grid.rowText(3), std::string(80, 'z'));
  EXPECT_EQ(grid.rowText(4), std::string(20, 'z'));
}

TEST_F(DisplayRouteTest, ScrollingLeavesTheBottomRowAlone) {
  for (auto [rows, columns] : {std::pair{25, 80}, std::pair{50, 40}}) {
    CellGrid grid(rows, columns);
    start(grid);
    clearScreen();
    for (int c = 1; c <= columns; ++c) grid.putText(rows, c, "#", 0x4E);
    setColor(11);
    for (int line = 1; line <= rows + 5; ++line) writeLine("line " + std::to_string(line));
    // rows + 5 lines, each ended, in an output area of rows - 1: the last
    // line end scrolled in a blank row, and the first 7 lines went away.
    EXPECT_EQ(grid.rowText(1), "line 8");
    EXPECT_EQ(grid.rowText(rows - 2), "line " + std::to_string(rows + 5));
    EXPECT_EQ(grid.rowText(rows - 1), "");
    EXPECT_EQ(grid.at(rows - 1, 1).attribute, 0x0B);
    for (int c = 1; c <= columns; ++c) ASSERT_EQ(grid.at(rows, c), (testing::Cell{'#', 0x4E}));
    writeText("@");
    EXPECT_EQ(grid.at(rows - 1, 1).character, '@');
  }
}

TEST_F(DisplayRouteTest, CursorFoundOnTheBottomRow) {
  CellGrid grid(25, 80, {25, 1});
  for (int r = 1; r <= 25; ++r) grid.putText(r, 1, "old " + std::to_string(r), 0x07);
  start(grid);
  setColor(12);  // the first touch scrolls rows 1 to 24 once
  EXPECT_EQ(grid.rowText(1), "old 2");
  EXPECT_EQ(grid.rowText(23), "old 24");
  EXPECT_EQ(grid.rowText(24), "");
  EXPECT_EQ(grid.rowText(25), "old 25");
  writeLine("new");  // written on row 24, the start row one up
  EXPECT_EQ(grid.rowText(23), "new");
  EXPECT_EQ(grid.rowText(24), "");  // the line end scrolled again
  EXPECT_EQ(grid.rowText(23), "new");
  EXPECT_EQ(grid.rowText(25), "old 25");
}

TEST_F(DisplayRouteTest, ClearColoursAndOneWritePerItem) {
  CellGrid grid(25, 80);
  grid.fill('?', 0x4F);
  start(grid);
  clearScreen();
  for (int r = 1; r <= 25; ++r) ASSERT_EQ(grid.rowText(r), "") << r;
  EXPECT_EQ(grid.at(25, 80).attribute, 0x07);
  const int before = grid.putCalls();
  for (int color : {28, 12, 11, 3, 10}) {
    setColor(color);
    writeText("ab");
  }
  EXPECT_EQ(grid.putCalls() - before, 5);
  const std::uint8_t expected[] = {0x8C, 0x0C, 0x0B, 0x03, 0x0A};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(grid.at(1, 1 + 2 * i).attribute, expected[i]);
  EXPECT_EQ(grid.at(1, 11).attribute, 0x07);  // the cleared cells keep their colour
}

TEST_F(DisplayRouteTest, CountLineCells) {
  CellGrid grid(25, 80);
  start(grid);
  clearScreen();
  writeInteger(37);
  writeText(" Fighters invading sector ");
  writeSingleLine(500);
  EXPECT_EQ(grid.rowText(1), " 37  Fighters invading sector  500");
  EXPECT_EQ(grid.at(1, 35).character, ' ');
  writeText("@");
  EXPECT_EQ(grid.at(2, 1).character, '@');
}

TEST(ConsoleTest, IllegalColour) {
  CellGrid grid(25, 80);
  testing::StringSink sink;
  startConsole({&grid, &sink, true, true});
  for (int bad : {-1, 32, 255}) {
    try {
      setColor(bad);
      ADD_FAILURE() << bad;
    } catch (const RunError& e) {
      EXPECT_EQ(e.number, kIllegalFunctionCall);
    }
  }
  clearScreen();
  setColor(31);
  writeText("a");
  EXPECT_EQ(grid.at(1, 1).attribute, 0x8F);
  setColor(0);
  writeText("b");
  EXPECT_EQ(grid.at(1, 2).attribute, 0x00);
}

TEST(StandardOutputRouteTest, CountLinesByteForByte) {
  struct Case {
    std::int16_t count;
    const char* line;
  };
  const Case cases[] = {
      {37, " 37  Fighters invading sector  500 \r\n"},
      {0, " 0  Fighters invading sector  500 \r\n"},
      {-12, "-12  Fighters invading sector  500 \r\n"},
  };
  for (const auto& c : cases) {
    CellGrid grid(25, 80);
    testing::StringSink sink;
    startConsole({&grid, &sink, false, false});
    writeInteger(c.count);
    writeText(" Fighters invading sector ");
    writeSingleLine(500);
    EXPECT_EQ(sink.bytes, c.line);
  }
}

TEST(StandardOutputRouteTest, PlainBytesAndTheItemRule) {
  CellGrid grid(25, 80, {10, 1});
  grid.fill('?', 0x4F);
  testing::StringSink sink;
  startConsole({&grid, &sink, false, false});
  clearScreen();  // clears the display, writes nothing to standard output
  EXPECT_EQ(grid.rowText(1), "");
  EXPECT_EQ(sink.bytes, "");
  setColor(28);
  writeLine("Sector  500 Targetted for Fighter Toss");
  writeLine("");
  writeText(std::string(60, 'a'));
  writeText(std::string(30, 'b'));   // does not fit in 80: a line end first
  writeText(std::string(100, 'c'));  // longer than W: no wrap on this route
  // The column counter now stands past W, so even an empty item finds no
  // room and ends the line before its own line end.
  writeLine("");
  EXPECT_EQ(sink.bytes, "Sector  500 Targetted for Fighter Toss\r\n\r\n" + std::string(60, 'a') +
                            "\r\n" + std::string(30, 'b') + "\r\n" + std::string(100, 'c') +
                            "\r\n\r\n");
  EXPECT_EQ(sink.bytes.find('\x1b'), std::string::npos);
}

TEST(StandardOutputRouteTest, PlainOutputFollowsTheLastText) {
  CellGrid grid(25, 80);
  testing::StringSink sink;
  startConsole({&grid, &sink, true, true});
  clearScreen();
  writeLine("Sector  9 Targetted for Fighter Toss");
  writePlainOutput("\r\nOverflow");
  EXPECT_EQ(grid.cursor().row, 2);
  EXPECT_EQ(grid.cursor().column, 1);
  restoreConsole();
  EXPECT_TRUE(grid.restored());
  EXPECT_EQ(sink.bytes, "\r\nOverflow");
}

}  // namespace
}  // namespace vexdrift
