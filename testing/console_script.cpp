// console-script: runs a list of console operations, for the terminal tests.
//
//   console-script [--grid ROWSxCOLUMNS[@ROW,COLUMN]] OPERATION...
//
// Operations: clear, color=N, text=T, line=T, int=N, single=X, lines=N
// (N lines "line 1" ... "line N"), fail=N (end with run error N). On the
// terminal they go through the same console, end procedure and terminal
// handling as the program. With --grid they act on an in-memory cell grid
// of that size, with the cursor at the given place, and the grid is then
// printed, one line per cell that is not a blank: "ROW COLUMN CHAR ATTRIBUTE"
// (the character and the attribute in hexadecimal).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/console.h"
#include "driver/process.h"
#include "platform/console_session.h"
#include "platform/standard_output.h"
#include "services/run_error.h"
#include "testing/cell_grid.h"
#include "testing/string_sink.h"

namespace {

using namespace vexdrift;

void perform(const std::string& operation) {
  const auto equals = operation.find('=');
  const std::string name = operation.substr(0, equals);
  const std::string value = equals == std::string::npos ? "" : operation.substr(equals + 1);
  if (name == "clear")
    clearScreen();
  else if (name == "color")
    setColor(std::atoi(value.c_str()));
  else if (name == "text")
    writeText(value);
  else if (name == "line")
    writeLine(value);
  else if (name == "int")
    writeInteger(static_cast<std::int16_t>(std::atoi(value.c_str())));
  else if (name == "single")
    writeSingleLine(std::strtof(value.c_str(), nullptr));
  else if (name == "lines") {
    for (int i = 1; i <= std::atoi(value.c_str()); ++i) writeLine("line " + std::to_string(i));
  } else if (name == "fail")
    raiseRunError(std::atoi(value.c_str()));
  else {
    std::fprintf(stderr, "console-script: unknown operation %s\n", operation.c_str());
    std::exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  if (argc > 1 && std::string(argv[1]).rfind("--grid", 0) == 0) {
    int rows = 25, columns = 80, row = 1, column = 1;
    std::sscanf(argv[1], "--grid=%dx%d@%d,%d", &rows, &columns, &row, &column);
    testing::CellGrid grid(rows, columns, {row, column});
    testing::StringSink sink;
    startConsole({&grid, &sink, true, true});
    runToEnd([&] {
      for (int i = 2; i < argc; ++i) perform(argv[i]);
      return RunEnd::completed;
    });
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= columns; ++c)
        if (grid.at(r, c).character != ' ')
          std::printf("%d %d %02x %02x\n", r, c,
                      static_cast<unsigned char>(grid.at(r, c).character), grid.at(r, c).attribute);
    return 0;
  }
  platform::ConsoleSession session;
  startConsole({&session.display(), &platform::standardOutput(), session.outputIsConsole(),
                session.inputIsConsole()});
  const RunOutcome outcome = runToEnd([&] {
    for (int i = first; i < argc; ++i) perform(argv[i]);
    return RunEnd::completed;
  });
  return endProcess(outcome, session);
}
