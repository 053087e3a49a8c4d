// Feeds arbitrary bytes as the command-line tail through parseParameters and
// reads both parameter texts with readNumber, as a run would. Each input must
// end with values or with a run error: anything else (a crash, a sanitizer
// report, an exception of another kind) is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "driver/console.h"
#include "driver/number_reader.h"
#include "driver/parameters.h"
#include "services/run_error.h"
#include "services/run_values.h"
#include "testing/cell_grid.h"

namespace {

class DiscardingSink : public vexdrift::platform::ByteSink {
 public:
  void write(std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vexdrift;
  static testing::CellGrid grid(25, 80);
  static DiscardingSink sink;
  startConsole({&grid, &sink, false, false});

  const std::string_view tail(reinterpret_cast<const char*>(data), size);
  if (!parseParameters(tail)) return 0;
  for (const std::string* text : {&runValues.maxFightersText, &runValues.formationText}) {
    try {
      readNumber(*text);
      readNumber(tail);  // the raw bytes too, cases and CRs included
    } catch (const RunError& error) {
      if (error.number != kOverflow && error.number != kTypeMismatch) __builtin_trap();
    }
  }
  return 0;
}
