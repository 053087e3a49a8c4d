#pragma once
// Standard output kept in memory, for tests.
#include <string>
#include <string_view>

#include "platform/standard_output.h"

namespace vexdrift::testing {

class StringSink : public platform::ByteSink {
 public:
  void write(std::string_view bytes) override { this->bytes.append(bytes); }
  std::string bytes;
};

}  // namespace vexdrift::testing
