/*
 * Checks which users and groups count as able to change one step of a path, and how the bytes of
 * an ACL attribute are read. The main test is a table: each case builds a directory, an entry and
 * perhaps an ACL, passes the ACL bytes through readAclWriters, hands the result to addStep and
 * compares the whole list of changers. The other tests cover the user who started the run, the
 * later lookup of groups, and attributes that must be refused.
 */
#include "platform/posix/files/path_changers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vexdrift::platform {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in PathChanger's own
// namespace, outside the unnamed one. It leaves out groupsKnown: two changers that differ only
// there print alike in a failure.
void PrintTo(const PathChanger& changer, std::ostream* out) {
  *out << "user " << changer.user << " group " << changer.group << " groups {";
  for (gid_t g : changer.groups) *out << " " << g;
  *out << " }";
}

namespace {

// Users and groups no user database names: each stands for itself alone.
constexpr uid_t kGame = 4242, kOther = 4343, kRunner = 4444;
constexpr gid_t kTeam = 5151;

// A system.posix_acl_access attribute of (tag, permissions, id) entries.
std::string acl(std::vector<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>> entries) {
  std::string bytes;
  // Writes the low byte first, as littleEndian reads it back: put(0x20, 2) appends 20 00.
  auto put = [&](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  // The version comes first, so an empty entry list still gives a valid 4-byte header.
  put(2, 4);
  for (const auto& [tag, permissions, id] : entries) {
    put(tag, 2);
    put(permissions, 2);
    put(id, 4);
  }
  return bytes;
}
constexpr std::uint16_t kUserObject = 0x01, kUser = 0x02, kGroupObject = 0x04, kGroup = 0x08,
                        kMask = 0x10, kOthers = 0x20;
// Fills the id of entries that name nobody; readAclWriters uses the id only for kUser and kGroup.
constexpr std::uint32_t kNoId = 0xFFFFFFFF;

struct stat statOf(uid_t owner, gid_t group, mode_t mode) {
  struct stat s {};
  s.st_uid = owner;
  s.st_gid = group;
  s.st_mode = mode;
  return s;
}

// A user as added, its groups not yet looked up.
PathChanger user(uid_t u) { return {u, kAnyGroup, {}, false}; }
// The group stands both as the main and as a supplementary group, as addGroup adds it, and
// groupsKnown stays true, so resolveGroups keeps it unchanged.
PathChanger group(gid_t g) { return {kAnyUser, g, {g}}; }
const PathChanger kAnyone{kAnyUser, kAnyGroup, {}};

TEST(PathChangersTest, WhoCanChangeOneStep) {
  const std::string namesGame = acl({{kUserObject, 7, kNoId},
                                     {kUser, 7, kGame},
                                     {kGroupObject, 5, kNoId},
                                     {kMask, 7, kNoId},
                                     {kOthers, 5, kNoId}});
  const std::string namesTeam = acl({{kUserObject, 7, kNoId},
                                     {kGroupObject, 5, kNoId},
                                     {kGroup, 7, kTeam},
                                     {kMask, 7, kNoId},
                                     {kOthers, 5, kNoId}});
  // The user's entry allows 7 but the mask 5, and 7 & 5 & 2 is 0, so kGame is no writer.
  const std::string maskedOut = acl({{kUserObject, 7, kNoId},
                                     {kUser, 7, kGame},
                                     {kGroupObject, 5, kNoId},
                                     {kMask, 5, kNoId},
                                     {kOthers, 5, kNoId}});
  // Here the owning group's entry gives 7 & 7 & 2 = 2, so groupWrites is set, while kGame's 5 has
  // no write bit.
  const std::string groupObjectWrites = acl({{kUserObject, 7, kNoId},
                                             {kUser, 5, kGame},
                                             {kGroupObject, 7, kNoId},
                                             {kMask, 7, kNoId},
                                             {kOthers, 5, kNoId}});
  const struct {
    const char* what;
    struct stat directory;
    std::string acl;  // empty: none
    bool entryExists;
    struct stat entry;
    uid_t runner;
    // In the order addStep adds them (owner, owning group, everyone, then the ACL's names), since
    // the vectors are compared element by element.
    std::vector<PathChanger> changers;
  } cases[] = {
      // clang-format off
      {"root's closed directory", statOf(0, 0, S_IFDIR | 0755), "",
       true, statOf(0, 0, S_IFREG | 0644), 0, {}},
      {"the game's directory", statOf(kGame, kTeam, S_IFDIR | 0755), "",
       true, statOf(0, 0, S_IFREG | 0644), 0, {user(kGame)}},
      {"the runner's own directory", statOf(kRunner, kTeam, S_IFDIR | 0755), "",
       true, statOf(kRunner, 0, S_IFREG | 0644), kRunner, {}},
      {"a group's writable directory", statOf(0, kTeam, S_IFDIR | 0775), "",
       true, statOf(0, 0, S_IFREG | 0644), 0, {group(kTeam)}},
      {"a directory anyone may write", statOf(0, kTeam, S_IFDIR | 0777), "",
       true, statOf(0, 0, S_IFREG | 0644), 0, {group(kTeam), kAnyone}},
      {"sticky: another user's entry", statOf(0, 0, S_IFDIR | 01777), "",
       true, statOf(kOther, 0, S_IFREG | 0644), 0, {user(kOther)}},
      {"sticky: the directory owner's entry", statOf(0, 0, S_IFDIR | 01777), "",
       true, statOf(0, 0, S_IFREG | 0644), 0, {}},
      {"sticky: the runner's entry", statOf(0, 0, S_IFDIR | 01777), "",
       true, statOf(kRunner, 0, S_IFREG | 0644), kRunner, {}},
      {"sticky: a missing entry", statOf(0, 0, S_IFDIR | 01777), "",
       false, {}, 0, {}},
      {"a link of another user's", statOf(0, 0, S_IFDIR | 0755), "",
       true, statOf(kOther, kOther, S_IFLNK | 0777), 0, {user(kOther)}},
      // With an ACL the mode's group bits show the mask (here rwx): the
      // owning group writes only by its own entry.
      {"an ACL names the game's user", statOf(0, 0, S_IFDIR | 0775), namesGame,
       true, statOf(0, 0, S_IFREG | 0644), 0, {user(kGame)}},
      {"an ACL names a group", statOf(0, 0, S_IFDIR | 0775), namesTeam,
       true, statOf(0, 0, S_IFREG | 0644), 0, {group(kTeam)}},
      {"an ACL entry the mask takes writing from", statOf(0, 0, S_IFDIR | 0755), maskedOut,
       true, statOf(0, 0, S_IFREG | 0644), 0, {}},
      {"an ACL whose owning group writes", statOf(0, kTeam, S_IFDIR | 0775), groupObjectWrites,
       true, statOf(0, 0, S_IFREG | 0644), 0, {group(kTeam)}},
      {"a sticky directory's ACL writers", statOf(0, 0, S_IFDIR | 01775), namesGame,
       true, statOf(0, 0, S_IFREG | 0644), 0, {}},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AclWriters writers;
    if (!c.acl.empty()) {
      // A failure here ends the whole test, so the cases after it do not run.
      ASSERT_TRUE(readAclWriters(c.acl, writers));
    }
    PathChangers changers(c.runner);
    // A null ACL makes addStep go by the mode's group bits; with one it goes by groupWrites
    // instead.
    changers.addStep(c.directory, c.entryExists ? &c.entry : nullptr,
                     c.acl.empty() ? nullptr : &writers);
    EXPECT_EQ(changers.all(), c.changers);
  }
}

TEST(PathChangersTest, WhoStartedTheRunCountsUnlessRoot) {
  PathChangers changers(0);
  changers.addStarter(0);
  EXPECT_TRUE(changers.empty());
  changers.addStarter(kGame);
  EXPECT_EQ(changers.all(), std::vector<PathChanger>{user(kGame)});
}

TEST(PathChangersTest, GroupsAreLookedUpWhenAsked) {
  // A user the database does not know has no group but the one that
  // stands for none; a group's stand-in keeps its group.
  PathChangers changers(0);
  changers.addStep(statOf(kGame, kTeam, S_IFDIR | 0775), nullptr);
  changers.resolveGroups();
  EXPECT_EQ(changers.all(), (std::vector<PathChanger>{{kGame, kAnyGroup, {}, true}, group(kTeam)}));
}

TEST(PathChangersTest, OnlyAnAclOfTheKnownLayoutIsRead) {
  AclWriters writers;
  EXPECT_TRUE(readAclWriters(
      acl({{kUserObject, 7, kNoId}, {kGroupObject, 5, kNoId}, {kOthers, 5, kNoId}}), writers));
  // Only a mask or a named entry sets this, and the attribute above has neither.
  EXPECT_FALSE(writers.extended);  // the mode says it all
  std::string wrongVersion = acl({});
  wrongVersion[0] = 1;
  EXPECT_FALSE(readAclWriters(wrongVersion, writers));
  // Seven bytes leave three after the header, which is not a whole number of 8-byte entries.
  EXPECT_FALSE(readAclWriters(acl({}) + "abc", writers));
  EXPECT_FALSE(readAclWriters(acl({{0x40, 7, 1}}), writers));  // a tag of no ACL
  EXPECT_FALSE(readAclWriters("", writers));
}

}  // namespace
}  // namespace vexdrift::platform
