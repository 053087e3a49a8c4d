#pragma once
// The console: where each piece of the report lands, in which colour.
//
// Two routes, fixed at start. The display route puts cells on the display:
// rows 1 to R-1 are the output area, lines wrap at column W (the wrap is made
// only when a further character arrives), and a line ended on row R-1 scrolls
// the output area, never row R. The standard-output route writes plain bytes
// with CR LF line ends and no colour, keeping only a column counter.
#include <cstdint>
#include <string_view>

#include "platform/display.h"
#include "platform/standard_output.h"
#include "services/working_values.h"

namespace vexdrift {

struct ConsoleSetup {
  platform::Display* display;  // the display (also cleared on the other route)
  platform::ByteSink* output;  // standard output
  bool outputIsConsole;        // chooses the route
  bool inputIsConsole;
};

// Takes the console state: the route, the display's size and the cursor.
void startConsole(const ConsoleSetup& setup);

void clearScreen();
// Foreground 0-15, or 16-31 for the same colours blinking; other values
// raise run error 5 "Illegal function call".
void setColor(int foreground);
void writeText(std::string_view text);
void writeLine(std::string_view text);
void writeInteger(std::int16_t value);
void writeSingleLine(Single value);

// Both standard input and standard output are the console.
bool consoleIsInteractive();
// Plain bytes to standard output after the last text written, outside the
// console's own bookkeeping (the failure report and the key prompt).
void writePlainOutput(std::string_view bytes);
// The end of the run: the cursor shown after the last text, the display's
// own state given back.
void restoreConsole();

}  // namespace vexdrift
