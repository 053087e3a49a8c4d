#include "platform/posix/files/path_changers.h"

#include <algorithm>
#include <cstdint>

#include "platform/posix/files/user_database.h"

namespace vexdrift::platform {

namespace {

// The layout of system.posix_acl_access: a 4-byte version (2), then
// entries of a 2-byte tag, 2-byte permissions and 4-byte id, little-endian.
constexpr std::uint32_t kAclVersion = 2;
constexpr std::uint16_t kAclUserObject = 0x01, kAclUser = 0x02, kAclGroupObject = 0x04,
                        kAclGroup = 0x08, kAclMask = 0x10, kAclOther = 0x20;
constexpr std::uint16_t kAclWrite = 2;

std::uint32_t littleEndian(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = size; i-- > 0;)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

}  // namespace

bool readAclWriters(std::string_view attribute, AclWriters& writers) {
  writers = {};
  if (attribute.size() < 4 || (attribute.size() - 4) % 8 != 0 ||
      littleEndian(attribute, 0, 4) != kAclVersion)
    return false;
  // The mask bounds what every named entry (and the owning group) allows.
  std::uint16_t mask = 7;
  for (std::size_t at = 4; at < attribute.size(); at += 8)
    if (littleEndian(attribute, at, 2) == kAclMask) {
      mask = static_cast<std::uint16_t>(littleEndian(attribute, at + 2, 2));
      writers.extended = true;
    }
  for (std::size_t at = 4; at < attribute.size(); at += 8) {
    const auto tag = static_cast<std::uint16_t>(littleEndian(attribute, at, 2));
    const bool writes = (littleEndian(attribute, at + 2, 2) & mask & kAclWrite) != 0;
    const std::uint32_t id = littleEndian(attribute, at + 4, 4);
    switch (tag) {
      case kAclUser:
        writers.extended = true;
        if (writes) writers.users.push_back(static_cast<uid_t>(id));
        break;
      case kAclGroup:
        writers.extended = true;
        if (writes) writers.groups.push_back(static_cast<gid_t>(id));
        break;
      case kAclGroupObject: writers.groupWrites = writes; break;
      case kAclUserObject:
      case kAclMask:
      case kAclOther: break;  // the mode shows them (the group bits show the mask)
      default: return false;
    }
  }
  return true;
}

void PathChangers::addStep(const struct stat& directory, const struct stat* entry,
                           const AclWriters* acl) {
  // The directory's owner may change its permissions, so may do anything
  // its writers may.
  addUser(directory.st_uid);
  if ((directory.st_mode & S_ISVTX) == 0) {
    // Whoever may write the directory may rename, remove or replace any
    // entry in it: by its mode, and by the named entries of its ACL.
    if (acl ? acl->groupWrites : (directory.st_mode & S_IWGRP) != 0) addGroup(directory.st_gid);
    if (directory.st_mode & S_IWOTH) add({kAnyUser, kAnyGroup, {}});
    if (acl) {
      for (uid_t user : acl->users) addUser(user);
      for (gid_t group : acl->groups) addGroup(group);
    }
  } else if (entry && entry->st_uid != directory.st_uid) {
    // A sticky directory (/tmp) lets its writers remove only their own
    // entries: an entry of the directory's owner, or of the run's own
    // user, is safe from them, any other is in its owner's hands.
    addUser(entry->st_uid);
  }
  // A link leads where its owner made it lead.
  if (entry && S_ISLNK(entry->st_mode)) addUser(entry->st_uid);
}

void PathChangers::addStarter(uid_t user) {
  if (user != 0) add({user, kAnyGroup, {}, false});
}

void PathChangers::addUser(uid_t user) {
  if (user == 0 || user == runner_) return;
  add({user, kAnyGroup, {}, false});
}

void PathChangers::resolveGroups() {
  std::vector<PathChanger> unresolved;
  unresolved.swap(changers_);
  for (PathChanger& changer : unresolved)
    add(changer.groupsKnown ? changer : rightsOf(changer.user));
}

// Every member of the group, as the user database names them (by the list
// of members, or by their own group), and anyone else holding the group:
// a process may hold a group its user is not listed in. Group 0 is a group
// like any other: a process may hold it without being root.
void PathChangers::addGroup(gid_t group) {
  auto known = members_.find(group);
  if (known == members_.end()) known = members_.emplace(group, membersOfGroup(group)).first;
  for (uid_t member : known->second) addUser(member);
  add({kAnyUser, group, {group}});
}

void PathChangers::add(PathChanger changer) {
  std::sort(changer.groups.begin(), changer.groups.end());
  if (std::find(changers_.begin(), changers_.end(), changer) == changers_.end())
    changers_.push_back(std::move(changer));
}

// The user's group and supplementary groups from the user database; a user
// it does not know has no group but the one that stands for none.
const PathChanger& PathChangers::rightsOf(uid_t user) {
  auto known = users_.find(user);
  if (known != users_.end()) return known->second;
  PathChanger rights{user, kAnyGroup, {}};
  if (!groupsOfUser(user, rights.group, rights.groups)) rights = {user, kAnyGroup, {}};
  return users_.emplace(user, std::move(rights)).first->second;
}

}  // namespace vexdrift::platform
