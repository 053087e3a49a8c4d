#include "platform/posix/terminal/terminal_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace vexdrift::platform {
namespace {

// What a terminal delivers, in pieces, each after a pause: a reader that
// waits less than the pause gets nothing, and the pause is shorter by that
// wait (time goes by only while the reader waits). After the last piece
// nothing comes at all. Each wait the reader asks for is kept.
constexpr int kForever = 1 << 30;
struct Piece {
  int pauseMs;
  std::string bytes;
};

class Pieces : public ByteSource {
 public:
  // Pieces after a pause each, the first at once.
  explicit Pieces(const std::vector<std::string>& pieces, int pauseMs = kForever) {
    for (const auto& bytes : pieces) pieces_.push_back({pieces_.empty() ? 0 : pauseMs, bytes});
  }
  explicit Pieces(std::vector<Piece> pieces) : pieces_(std::move(pieces)) {}
  bool next(int timeoutMs, char& c) override {
    waits.push_back(timeoutMs);
    while (piece_ < pieces_.size() && at_ == pieces_[piece_].bytes.size()) {
      ++piece_;
      at_ = 0;
    }
    if (piece_ >= pieces_.size()) return false;
    int& pause = pieces_[piece_].pauseMs;
    if (timeoutMs >= 0 && pause > timeoutMs) {
      pause -= timeoutMs;
      elapsedMs += timeoutMs;
      return false;
    }
    elapsedMs += pause;
    pause = 0;
    c = pieces_[piece_].bytes[at_++];
    return true;
  }
  // The bytes not read.
  std::size_t left() const {
    std::size_t n = piece_ < pieces_.size() ? pieces_[piece_].bytes.size() - at_ : 0;
    for (std::size_t i = piece_ + 1; i < pieces_.size(); ++i) n += pieces_[i].bytes.size();
    return n;
  }
  std::vector<int> waits;
  long elapsedMs = 0;

 private:
  std::vector<Piece> pieces_;
  std::size_t piece_ = 0, at_ = 0;
};

using Units = std::vector<std::pair<InputKind, std::size_t>>;

Units unitsOf(std::vector<std::string> pieces) {
  Pieces source(std::move(pieces));
  InputReader input(source);
  Units units;
  InputUnit unit;
  while (input.read(-1, unit)) units.emplace_back(unit.kind, unit.length);
  return units;
}

using K = InputKind;

TEST(InputReaderTest, EachKindOfSequenceEndsWhereTheGrammarEndsIt) {
  // Each case is followed by a typed "x", which must stand alone after it.
  const struct {
    const char* what;
    std::string bytes;
    InputKind kind;
  } cases[] = {
      {"a character", "a", K::key},
      {"a character of two bytes", "\xc3\xa9", K::key},
      {"an emoji", "\xf0\x9f\x98\x80", K::key},
      {"Enter", "\r", K::key},
      {"a cursor key", "\033[A", K::key},
      {"a function key", "\033[15~", K::key},
      {"a key with a modifier", "\033[1;5A", K::key},
      {"C1 CSI",
       "\x9b"
       "A",
       K::key},
      {"SS3", "\033OP", K::key},
      {"SS3 with a modifier", "\033O2P", K::key},
      {"SS3 with parameters", "\033O1;2P", K::key},
      {"C1 SS3",
       "\x8f"
       "A",
       K::key},
      {"the Linux console's F1", "\033[[A", K::key},
      {"rxvt's Shift-F11", "\033[23$", K::key},
      {"rxvt's Ctrl-Insert", "\033[2^", K::key},
      {"rxvt's Ctrl-Shift-Insert", "\033[2@", K::key},
      {"Alt and a key", "\033x", K::key},
      {"Alt and a character of two bytes", "\033\xc3\xa9", K::key},
      {"Alt and a cursor key", "\033\033[A", K::key},
      {"kitty's a", "\033[97u", K::key},
      {"kitty's a released", "\033[97;1:3u", K::keyRelease},
      {"kitty's a repeated", "\033[97;1:2u", K::keyRelease},
      {"kitty's Up released", "\033[1;1:3A", K::keyRelease},
      {"a bracketed paste", "\033[200~ls -l\r\033[201~", K::paste},
      {"SGR press", "\033[<0;10;5M", K::mousePress},
      {"SGR release", "\033[<0;10;5m", K::mouseRelease},
      {"SGR drag", "\033[<32;11;5M", K::mouseMotion},
      {"SGR wheel", "\033[<64;10;5M", K::mouseWheel},
      {"SGR button 8", "\033[<128;10;5M", K::mousePress},
      {"X10 press", "\033[M !!", K::mousePress},
      {"X10 release", "\033[M#!!", K::mouseRelease},
      {"X10 drag", "\033[M@\"!", K::mouseMotion},
      {"X10 with UTF-8 columns", "\033[M \xc2\x84!", K::mousePress},
      {"urxvt press", "\033[32;10;5M", K::mousePress},
      {"urxvt release", "\033[35;10;5M", K::mouseRelease},
      {"focus in", "\033[I", K::focus},
      {"focus out", "\033[O", K::focus},
      {"a cursor position", "\033[12;345R", K::positionReport},
      {"a mode report", "\033[?25;1$y", K::terminalReport},
      {"an ANSI mode report", "\033[4;2$y", K::terminalReport},
      {"device attributes", "\033[?64;1;2c", K::terminalReport},
      {"a style report", "\033P1$r2 q\033\\", K::terminalReport},
      {"an OSC colour ended by ST", "\033]11;rgb:0000/0000/0000\033\\", K::terminalReport},
      {"an OSC ended by BEL", "\033]0;title\a", K::terminalReport},
      {"an APC string", "\033_Gi=1;OK\033\\", K::terminalReport},
      {"a PM string", "\033^private\033\\", K::terminalReport},
      {"an SOS string", "\033Xstring\033\\", K::terminalReport},
      {"a C1 OSC ended by C1 ST",
       "\x9d"
       "0;t\x9c",
       K::terminalReport},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(unitsOf({c.bytes + "x"}), (Units{{c.kind, c.bytes.size()}, {K::key, 1}}));
    // The same with 0.3 s before each byte, as over a slow link.
    std::vector<Piece> slowly;
    for (const char b : c.bytes + "x") slowly.push_back({300, std::string(1, b)});
    Pieces source(slowly);
    InputReader input(source);
    InputUnit unit;
    ASSERT_TRUE(input.read(-1, unit));
    EXPECT_EQ(unit.kind, c.kind);
    EXPECT_EQ(unit.length, c.bytes.size());
  }
}

TEST(InputReaderTest, ASequenceThatStopsIsUnfinishedAndWhatBreaksItComesNext) {
  const struct {
    const char* what;
    std::vector<std::string> pieces;
    Units units;
  } cases[] = {
      {"Escape alone", {"\033", "x"}, {{K::key, 1}, {K::key, 1}}},
      {"a CSI that stops", {"\033[1;", "x"}, {{K::unfinished, 4}, {K::key, 1}}},
      {"a CSI broken by a control", {"\033[1\r"}, {{K::unfinished, 3}, {K::key, 1}}},
      {"a string broken by an escape",
       {"\033]11;rgb\033[A"},
       {{K::terminalReport, 8}, {K::key, 3}}},
      {"a string that stops", {"\033]11;", "x"}, {{K::unfinished, 5}, {K::key, 1}}},
      {"a paste that stops is a paste", {"\033[200~abc", "x"}, {{K::paste, 9}, {K::key, 1}}},
      {"a character cut short", {"\xe2\x82", "x"}, {{K::key, 2}, {K::key, 1}}},
      {"a character broken by a byte",
       {"\xe2"
        "ab"},
       {{K::key, 1}, {K::key, 1}, {K::key, 1}}},
      {"Alt and Escape, then Escape",
       {"\033\033\033", "x"},
       {{K::key, 2}, {K::key, 1}, {K::key, 1}}},
      {"X10 with a byte that only looks like UTF-8",
       {"\033[M \xc3!", "x"},
       {{K::mousePress, 6}, {K::key, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(unitsOf(c.pieces), c.units);
  }
}

TEST(InputReaderTest, ASequenceArrivingByteByByteIsReadWhole) {
  // However slowly the bytes come, the reader waits for each next one
  // of a sequence the same time, and reads the sequence whole.
  for (const std::string key : {"\033[<0;10;5M", "\033O1;2P", "\033]11;rgb:0/0/0\033\\",
                                "\x9b"
                                "15~"}) {
    SCOPED_TRACE(key);
    std::string bytes = key + "x";
    Pieces source({bytes});
    InputReader input(source);
    InputUnit unit;
    ASSERT_TRUE(input.read(-1, unit));
    EXPECT_EQ(unit.length, key.size());
    EXPECT_EQ(source.waits.front(), -1);
    for (std::size_t i = 1; i < key.size(); ++i) EXPECT_EQ(source.waits[i], kSequenceRestTimeoutMs);
  }
}

TEST(InputReaderTest, LineEndsAreKnown) {
  const struct {
    std::string bytes;
    bool endsLine;
  } cases[] = {{"\r", true},
               {"\n", true},
               {"\x03", true},
               {"a", false},
               {"\033[A", false},
               {"\033[200~ls\r\033[201~", true},
               {"\033[200~ls\033[201~", false}};
  for (const auto& c : cases) {
    Pieces source({c.bytes});
    InputReader input(source);
    InputUnit unit;
    ASSERT_TRUE(input.read(0, unit));
    EXPECT_EQ(unit.endsLine, c.endsLine) << c.bytes;
  }
}

// The key wait on a terminal that delivers `pieces`: whether a key was
// pressed, how much it read, the waits it asked for.
struct KeyWait {
  bool pressed;
  std::size_t read;
  std::vector<int> waits;
  bool positionOpen;
};

KeyWait keyWaitOn(const std::vector<std::string>& pieces, bool positionAsked = false) {
  std::size_t total = 0;
  for (const auto& p : pieces) total += p.size();
  Pieces source(pieces, 1000);
  InputReader input(source);
  OpenQuestions open{positionAsked};
  const bool pressed = readKeyPress(input, open);
  return {pressed, total - source.left(), source.waits, open.position};
}

TEST(KeyWaitTest, OnlyAKeyPressEndsTheWait) {
  // Each case: what arrives, a second apart, ending with the key and then
  // "x"; the wait stops reading right after the key.
  const struct {
    const char* what;
    std::vector<std::string> pieces;
    bool positionAsked;
  } cases[] = {
      {"a key", {"ax"}, false},
      {"focus in, then a key", {"\033[I", "ax"}, false},
      {"a late cursor answer", {"\033[1;1R", "ax"}, true},
      {"Shift-F3 when no answer is due", {"\033[1;2Rx"}, false},
      {"a mode and a style answer", {"\033[?25;1$y\033P1$r2 q\033\\", "ax"}, false},
      {"an OSC answer of another program", {"\033]11;rgb:0/0/0\a", "ax"}, false},
      {"a lone release", {"\033[<0;1;1m", "ax"}, false},
      {"a kitty release", {"\033[97;1:3u", "ax"}, false},
      {"a click", {"\033[<0;1;1M", "\033[<0;1;1mx"}, false},
      {"a drag", {"\033[<0;1;1M", "\033[<32;2;1M\033[<32;3;1M", "\033[<0;3;1mx"}, false},
      {"an X10 click", {"\033[M !!", "\033[M#!!x"}, false},
      {"a urxvt click", {"\033[32;1;1M", "\033[35;1;1Mx"}, false},
      {"a wheel step", {"\033[<64;1;1Mx"}, false},
      {"a click the late answer comes into", {"\033[<0;1;1M", "\033[1;1R", "\033[<0;1;1mx"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const KeyWait wait = keyWaitOn(c.pieces, c.positionAsked);
    EXPECT_TRUE(wait.pressed);
    std::size_t all = 0;
    for (const auto& p : c.pieces) all += p.size();
    EXPECT_EQ(wait.read, all - 1);
    EXPECT_FALSE(wait.positionOpen);
    // Between units the wait has no end; a held button is waited for.
    EXPECT_EQ(wait.waits.front(), -1);
    for (const int w : wait.waits)
      EXPECT_TRUE(w == -1 || w == kSequenceRestTimeoutMs || w == kLongestClickMs) << w;
  }
  EXPECT_FALSE(keyWaitOn({"\033[I"}).pressed);  // the input ended without a key
}

// What the drain after the key reads of `pieces`, and the waits it asks.
struct Drain {
  std::size_t read;
  std::vector<int> waits;
};

Drain drained(std::vector<Piece> pieces) {
  std::size_t total = 0;
  for (const auto& p : pieces) total += p.bytes.size();
  Pieces source(std::move(pieces));
  InputReader input(source);
  OpenQuestions open;
  EXPECT_TRUE(dropWhatFollowsTheKey(input, open, [&] { return source.elapsedMs; }));
  return {total - source.left(), source.waits};
}

bool asked(const std::vector<int>& waits, int wait) {
  return std::find(waits.begin(), waits.end(), wait) != waits.end();
}

TEST(KeyWaitTest, WhatFollowsTheKeyGoesUntilAPauseAtALineStart) {
  // Nothing after the key: one short quiet, and the wait is over.
  EXPECT_EQ(drained({}).waits, std::vector<int>{kQuietAtLineStartMs});
  // Typing from 0.1 s after the key at 0.12 s a key: the whole line goes,
  // up to its end and the quiet after it; a line typed after a pause of
  // 0.6 s is the shell's.
  std::vector<Piece> typing;
  const std::string line = "echo keep > a; rm -f a\r";
  for (const char c : line) typing.push_back({typing.empty() ? 100 : 120, std::string(1, c)});
  typing.push_back({600, "ls\r"});
  Drain drain = drained(typing);
  EXPECT_EQ(drain.read, line.size());
  EXPECT_EQ(drain.waits.back(), kQuietAtLineStartMs);
  // A pause of a second in the middle of the line: still the same line.
  typing.insert(typing.begin() + 5, {1000, "x"});
  drain = drained(typing);
  EXPECT_EQ(drain.read, line.size() + 1);
  EXPECT_TRUE(asked(drain.waits, kQuietInLineMs));
  // A line typed half-way and left: it goes after the longer quiet.
  drain = drained({{100, "echo"}, {2500, "ls\r"}});
  EXPECT_EQ(drain.read, 4u);
  EXPECT_EQ(drain.waits.back(), kQuietInLineMs);
  // A paste's rest, a kitty release and a mouse release change no line.
  const std::string ending = "ls\r\033[97;1:3u\033[<0;1;1m";
  EXPECT_EQ(drained({{0, ending}, {600, "pwd\r"}}).read, ending.size());
}

TEST(KeyWaitTest, InputThatNeverPausesIsReadForABoundedTime) {
  std::vector<Piece> held;  // a key held down: one byte every 33 ms
  for (int i = 0; i < 2000; ++i) held.push_back({33, "y"});
  Pieces source(held);
  InputReader input(source);
  OpenQuestions open;
  EXPECT_FALSE(dropWhatFollowsTheKey(input, open, [&] { return source.elapsedMs; }));
  EXPECT_GE(source.elapsedMs, kLongestDrainMs);
  EXPECT_LT(source.elapsedMs, kLongestDrainMs + 100);
}

}  // namespace
}  // namespace vexdrift::platform
