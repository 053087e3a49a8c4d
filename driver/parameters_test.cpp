/*
 * Runs command lines through parseParameters and checks the texts it leaves in runValues, then
 * reads those with readNumber, so that a table row also states the number or run error a run would
 * get. The fixture sends console output to an in-memory grid and sink, where the failure tests
 * look for the message. runValues is shared by all the cases, so its checks must follow the parse
 * they belong to.
 */
#include "driver/parameters.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "driver/console.h"
#include "driver/number_reader.h"
#include "services/run_error.h"
#include "services/run_values.h"
#include "testing/cell_grid.h"
#include "testing/string_sink.h"

namespace vexdrift {
namespace {

// The value a run would read from a text, or the run error it would end with.
struct Read {
  double value = 0;
  // Zero means the text was read, so a table entry such as {500} expects success.
  int error = 0;
  bool operator==(const Read&) const = default;
};
Read readOf(const std::string& text) {
  try {
    return {readNumber(text), 0};
  } catch (const RunError& e) {
    return {0, e.number};
  }
}
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Read.
void PrintTo(const Read& r, std::ostream* os) {
  *os << "{" << r.value << ", error " << r.error << "}";
}

class ParametersTest : public ::testing::Test {
 protected:
  void SetUp() override { startConsole({&grid, &sink, false, false}); }
  testing::CellGrid grid{25, 80};
  testing::StringSink sink;
};

TEST_F(ParametersTest, CommandLines) {
  struct Case {
    std::string line, formation, maximum;
    Read formationValue, maximumValue;
  };
  // The formation is characters 2 to 4, up to a blank: "F:12345" gives "123", while in "1 M:50"
  // those positions hold "M:5", which reads as 0.
  const Case cases[] = {
      {"F:1 M:500", "1", "500", {1}, {500}},
      {"f:2 m:250", "2", "250", {2}, {250}},
      {"F:12345 M:100", "123", "100", {123}, {100}},
      {"F: 1 M:100", "", "100", {0}, {100}},
      {"M:500", "500", "500", {500}, {500}},
      {"1 M:50", "M:5", "50", {0}, {50}},
      {"F:1 M:", "1", "", {1}, {0}},
      {"F:1 M:5 0", "1", "5 0", {1}, {50}},
      {"F:1 M:500 F:2", "1", "500 F:2", {1}, {500}},
      {"F:1 M:1E3", "1", "1E3", {1}, {1000}},
      {"F:1 M:&H1F4", "1", "&H1F4", {1}, {500}},
      {"F:1.6 M:10", "1.6", "10", {1.6}, {10}},
      {"F:1 M:50000%", "1", "50000%", {1}, {0, kTypeMismatch}},
      {"F:% M:10", "%", "10", {0, kTypeMismatch}, {10}},
      {"F:1 M:1E999", "1", "1E999", {1}, {0, kOverflow}},
      // Leading blanks do not shift the positions; trailing ones stay.
      {"   F:1 M:500  ", "1", "500  ", {1}, {500}},
      // Only the first marker counts.
      {"F:1 M:5M:6", "1", "5M:6", {1}, {5}},
      // A tab is not a blank; CR and NUL end the line; bytes above 127 stay.
      {"F:\t7 M:9", "\t7", "9", {7}, {9}},
      {"F:1 M:42\r M:7", "1", "42", {1}, {42}},
      {std::string("F:1 M:42\0 9", 11), "1", "42", {1}, {42}},
      {"F:\xE9 M:1", "\xE9", "1", {0}, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_TRUE(parseParameters(c.line));
    EXPECT_EQ(runValues.formationText, c.formation);
    EXPECT_EQ(runValues.maxFightersText, c.maximum);
    EXPECT_EQ(readOf(runValues.formationText), c.formationValue);
    EXPECT_EQ(readOf(runValues.maxFightersText), c.maximumValue);
  }
  // The lower-case "m:" is found because the whole text is upper-cased before the search.
  EXPECT_TRUE(parseParameters("  ab:cd m:x"));
  EXPECT_EQ(runValues.commandText, "AB:CD M:X");
}

TEST_F(ParametersTest, MissingMarkerEndsTheRunWithTheFailureLine) {
  for (const char* line : {"", "F:1 X:500", "F:1 M 500", "   "}) {
    SCOPED_TRACE(line);
    // Bytes left from the previous line would break the exact comparison below.
    sink.bytes.clear();
    startConsole({&grid, &sink, false, false});
    EXPECT_FALSE(parseParameters(line));
    EXPECT_EQ(sink.bytes, "Invalid command line parameters!\r\n");
  }
}

TEST_F(ParametersTest, FailureLineOnTheDisplayBlinksLightRed) {
  testing::CellGrid display(25, 80, {5, 1});
  display.fill('x', 0x07);
  startConsole({&display, &sink, true, true});
  EXPECT_FALSE(parseParameters("F:1"));
  EXPECT_EQ(display.rowText(5).substr(0, 32), "Invalid command line parameters!");
  // Colour 28 is 16 + 12: the blink bit 0x80 with light red 0x0C gives 0x8C.
  EXPECT_EQ(display.at(5, 1).attribute, 0x8C);
  EXPECT_EQ(display.at(4, 1).character, 'x');  // the screen was not cleared
  EXPECT_EQ(sink.bytes, "");
}

}  // namespace
}  // namespace vexdrift
