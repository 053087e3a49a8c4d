#pragma once
// What a terminal sends the program, read as whole units by the grammar
// terminals speak (ECMA-48 and the extensions terminals added to it): keys
// at the key wait (a key of several bytes, a paste, a mouse click), the
// reports a terminal sends unasked, and the answers to the questions the
// program asks at start (where the cursor is, whether it is shown, what it
// looks like). The bytes come from whatever is on the other end of the
// line; nothing here trusts them.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/display.h"

namespace vexdrift::platform {

// Where the next byte comes from, each one waited for at most `timeoutMs`
// (-1: for as long as it takes); false when none came in time (or the
// input ended).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual bool next(int timeoutMs, char& c) = 0;
};

// After the first byte of a sequence, how long each further byte of it may
// take: as long as line editors wait for the rest of a key sequence, for a
// slow serial line or a congested remote link. Only a sequence that never
// completes is ended by it.
inline constexpr int kSequenceRestTimeoutMs = 500;
// The most a bracketed paste or a terminal's string (OSC, DCS, ...) is
// read of; the rest of an endless one is read as what follows it.
inline constexpr std::size_t kLongestPaste = 1 << 20;

// What a unit of terminal input is.
enum class InputKind {
  key,             // a key press: a character, a control key, a function,
                   // cursor or keypad key, Alt and a key
  paste,           // a bracketed paste, whole
  mousePress,      // a mouse button went down; its release follows
  mouseRelease,    // a mouse button came up
  mouseMotion,     // the mouse moved (with a button held, or at all)
  mouseWheel,      // a wheel step: a press that has no release
  keyRelease,      // a key released, or repeated while held (the kitty
                   // keyboard protocol's event types)
  focus,           // the window gained or lost the focus
  positionReport,  // "ESC [ row ; column R": the answer to where the
                   // cursor is, or xterm's F3 with a modifier
  terminalReport,  // an answer or string no key sends: a mode report, a
                   // device attribute, OSC, DCS, APC, PM and SOS strings
  unfinished,      // a sequence whose next byte did not come in time, or
                   // broken off by a byte that cannot stand in it
};

struct InputUnit {
  InputKind kind = InputKind::key;
  std::size_t length = 0;  // bytes, the unit's whole
  // A key that ends a line the shell would run or drop (Enter, Ctrl-J,
  // Ctrl-C), or a paste whose text ends with one.
  bool endsLine = false;
};

// Reads units of terminal input from a byte source, one at a time; looks
// one or two bytes ahead where the grammar needs to and keeps them for the
// next unit.
class InputReader {
 public:
  explicit InputReader(ByteSource& source) : source_(source) {}
  // The next unit, its first byte waited for at most `firstTimeoutMs` (-1:
  // for as long as it takes); false when none came. With `bytes`, the
  // unit's bytes are put there too.
  bool read(int firstTimeoutMs, InputUnit& unit, std::string* bytes = nullptr);

 private:
  bool next(int timeoutMs, unsigned char& c);
  void putBack(unsigned char c);
  InputKind readUnit(unsigned char first, int depth);
  InputKind readControlSequence();
  InputKind readShiftedSequence();
  InputKind readString(bool eightBit);
  InputKind readPaste();
  InputKind readX10Mouse();
  void readRestOfCharacter(unsigned char first);

  ByteSource& source_;
  std::string* bytes_ = nullptr;
  unsigned char kept_[2] = {};  // bytes looked at ahead, the last one first
  int keptCount_ = 0;
  std::size_t length_ = 0;      // of the unit being read
  unsigned char lastText_ = 0;  // of a paste
};

// How long the key wait goes on reading after a key, before it gives the
// input back to the shell. What a person types right after the key (or
// the rest of a paste the terminal is still delivering) is dropped, as the
// key is, until the input has been quiet: for kQuietAtLineStartMs after
// the key or after a line's end, for kQuietInLineMs in the middle of a
// line; so the shell gets whole lines or nothing. A line typed after a
// pause of half a second reaches the shell whole.
inline constexpr int kQuietAtLineStartMs = 400;
inline constexpr int kQuietInLineMs = 2000;
// A mouse press ends the wait once its button comes up, however long it
// is held; a press whose release never comes (a terminal that reports
// presses only) ends it after this long.
inline constexpr int kLongestClickMs = 30000;
// Input that never pauses (a key held down) is read for this long at most.
inline constexpr long kLongestDrainMs = 30000;

// Whether the program's question where the cursor is still waits for its
// answer: the first position report after it is that answer, not a key.
struct OpenQuestions {
  bool position = false;
};

// Reads units until one is a key press (a mouse click whole, with its
// release); answers to the program's own questions, reports and releases
// are read and are not keys. False when the input ended first.
bool readKeyPress(InputReader& input, OpenQuestions& open);

// After the key: reads and drops what follows it until the input is quiet
// as above, or `millisecondsSinceStart` (a clock started with the drain)
// reaches kLongestDrainMs; true when it ended by the quiet.
bool dropWhatFollowsTheKey(InputReader& input, OpenQuestions& open,
                           const std::function<long()>& millisecondsSinceStart);

// What the terminal said of its cursor at start.
struct CursorAtStart {
  CellPosition where;
  bool hidden = false;
  int style = -1;  // the cursor style (DECSCUSR 0 to 6) the terminal told, or -1
};

// The terminal's answers to the questions at start (whether the cursor is
// shown, what it looks like, where it is: asked in that order, and
// answered in order), read from `input` until the position comes, which
// answers last; what the terminal says of the others is kept in `cursor`,
// and keys typed before the answers are dropped. False when the input
// ended first (the time for answers is the byte source's).
bool readCursorAnswers(InputReader& input, CursorAtStart& cursor);

// What waits in the input at the end of a run whose cursor question was
// not answered in time: read until the late answer comes (or the input
// ends) and then while more is there at once, at most `most` bytes; the
// answers are taken out, the rest (keys typed during the run) is given
// back, in order.
std::string keysWithoutAnswers(InputReader& input, OpenQuestions& open, std::size_t most);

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
