#pragma once
// Standard output as a sink of bytes, written in order.
#include <string_view>

namespace vexdrift::platform {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all of `bytes`; a refused or short write is ignored.
  virtual void write(std::string_view bytes) = 0;
};

// The process's standard output (file descriptor 1), unbuffered.
ByteSink& standardOutput();
// The process's standard error (file descriptor 2), unbuffered: notes for
// the sysop that are no part of the report.
ByteSink& standardError();

// The line end of plain text on this system, for text that is not part of
// the report (whose lines always end in CR LF).
extern const std::string_view kTextLineEnd;

}  // namespace vexdrift::platform
