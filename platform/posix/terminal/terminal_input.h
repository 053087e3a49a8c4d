#pragma once
// What a terminal sends the program, read as whole units: keys at the key
// wait (a key of several bytes, a paste, a mouse click), and the answers
// to the questions the program asks at start (where the cursor is, whether
// it is shown, what it looks like). The bytes come from whatever is on the
// other end of the line; nothing here trusts them.
#include <cstddef>
#include <string_view>

#include "platform/display.h"

namespace vexdrift::platform {

// Where the next byte comes from, each one waited for at most `timeoutMs`;
// false when none came in time (or the input ended).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual bool next(int timeoutMs, char& c) = 0;
};

// After the first byte of a key, how long each further byte of it may take:
// as long as line editors wait for the rest of a key sequence, for a slow
// serial line or a congested remote link.
inline constexpr int kKeyRestTimeoutMs = 500;
// A bracketed paste: how long the next piece of it may take, and how much
// of it is read at most.
inline constexpr int kPasteTimeoutMs = 500;
inline constexpr std::size_t kLongestPaste = 1 << 20;

// What the key read was, where it matters after it.
enum class KeyRead { other, mousePress };

// Reads the rest of a key whose first byte was `first`: an escape sequence
// (a function or cursor key, Alt and a key, a bracketed paste, a mouse
// report) or the further bytes of a UTF-8 character, ending as soon as the
// key is complete.
KeyRead readRestOfKey(ByteSource& input, unsigned char first);

// A cursor position report, "ESC [ row ; column R", at the start of
// `bytes`: its length, or 0 when none stands there.
std::size_t cursorReportAt(std::string_view bytes, CellPosition* where);

// The answer to the question whether the cursor is shown (DECRQM for mode
// 25), "ESC [ ? 25 ; n $ y", as all of `bytes`: n, or -1.
inline constexpr std::string_view kModeReportStart = "\033[?25;", kModeReportEnd = "$y";
inline constexpr std::size_t kModeReportLength =
    kModeReportStart.size() + 1 + kModeReportEnd.size();
int cursorModeReport(std::string_view bytes);

// The answer to the question what the cursor looks like (DECRQSS for
// DECSCUSR), "ESC P 1 $ r n SP q ESC \", at the start of `bytes`: its
// length, and the style n (0 to 6) in `style`; 0 when none stands there.
std::size_t cursorStyleReportAt(std::string_view bytes, int* style);

}  // namespace vexdrift::platform
