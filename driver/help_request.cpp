/*
 * Decides whether a command line is nothing but a help or version word and, if so, builds the
 * whole answer as one string. The tail is trimmed, put in capitals and compared with the known
 * words, and the matching text is joined with the caller's line end. Nothing is written here: an
 * empty optional tells the caller to go on with a normal run.
 */
#include "driver/help_request.h"

#include <array>

#include "services/letter_case.h"

namespace vexdrift {

namespace {

constexpr std::string_view kVersion = VEXDRIFT_VERSION;

// Every & is quoted: a shell (sh and cmd alike) cuts an unquoted line there.
constexpr std::array<std::string_view, 16> kUsage = {
    "Usage: vexdrift F:<formation> M:<maximum>",
    "Places one random fighter deployment into twdata.dat in the current directory.",
    "",
    "Examples:",
    "  vexdrift F:1 M:500    0 to 499 fighters in Toll formation",
    "  vexdrift F:0 M:1E3    0 to 999 fighters in Defensive formation",
    "  vexdrift F:2 \"M:&H100\"  0 to 255 fighters in Offensive formation",
    "                        (quote a maximum with & in it, as here)",
    "",
    "Exit statuses:",
    "  0  the deployment was written",
    "  1  no sector without fighters was found; the file is unchanged",
    "  2  the command line holds no M:; nothing was touched",
    "  n  run error n, for example 6 Overflow, 53 File not found, 61 Disk full",
    "",
};

// Narrows the view from both ends without copying, so the result points into the caller's text; a
// tail of blanks alone comes out empty and matches no word.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// `text` is `word` (given in capitals) in any letter case.
bool isWord(std::string_view text, std::string_view word) { return upperCase(text) == word; }

}  // namespace

std::optional<std::string> helpRequestAnswer(std::string_view commandLineTail,
                                             std::string_view lineEnd, std::string_view guide) {
  const std::string_view line = trimmed(commandLineTail);
  std::string answer;
  if (isWord(line, "--VERSION")) {
    answer = "vexdrift ";
    answer += kVersion;
    answer += lineEnd;
    return answer;
  }
  for (std::string_view word : {"--HELP", "-H", "-?", "/?"}) {
    // The whole line must equal the word: " -H " is answered, but "-h F:1 M:500" is not.
    if (!isWord(line, word)) continue;
    for (std::string_view usageLine : kUsage) {
      answer += usageLine;
      answer += lineEnd;
    }
    answer += "See ";
    answer += guide;
    answer += ".";
    answer += lineEnd;
    return answer;
  }
  return std::nullopt;
}

}  // namespace vexdrift
