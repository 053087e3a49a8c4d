/*
 * Splits the command-line tail into texts in the shared runValues: the tail is trimmed, cut at its
 * end and upper-cased first, then the formation is taken by position and the maximum by its
 * marker.
 */
#include "driver/parameters.h"

#include "driver/console.h"
#include "driver/report_colours.h"
#include "services/letter_case.h"
#include "services/run_error.h"
#include "services/run_values.h"

namespace vexdrift {

namespace {

std::string formCommandText(std::string_view tail) {
  const auto start = tail.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  tail.remove_prefix(start);
  // The explicit length 2 keeps the NUL in the set; a plain literal would stop before it.
  const auto end = tail.find_first_of(std::string_view("\r\0", 2));
  if (end != std::string_view::npos) tail = tail.substr(0, end);
  return upperCase(tail);
}

}  // namespace

bool parseParameters(std::string_view commandLineTail) {
  runValues.commandText = formCommandText(commandLineTail);

  runValues.formationText.clear();
  // Positions 2 to 4 count whatever stands before them, so "M:500" gives "500" here too.
  for (std::size_t i = 2;
       i < runValues.commandText.size() && i < 5 && runValues.commandText[i] != ' '; ++i)
    runValues.formationText += runValues.commandText[i];

  const auto marker = runValues.commandText.find("M:");
  if (marker == std::string::npos) {
    setColor(kAlarmColour);
    writeLine("Invalid command line parameters!");
    return false;
  }
  runValues.maxFightersText = runValues.commandText.substr(marker + 2);
  return true;
}

}  // namespace vexdrift
