#include "platform/posix/path_changers.h"

#include <errno.h>
#include <grp.h>
#include <pwd.h>

#include <algorithm>
#include <string>

namespace vexdrift::platform {

namespace {

// One entry of the user or group database, read into a buffer that grows
// until the entry fits. False when there is no such entry.
template <typename Entry, typename Lookup>
bool lookUp(Entry& entry, std::vector<char>& buffer, Lookup lookup) {
  buffer.resize(4096);
  for (;;) {
    Entry* found = nullptr;
    const int error = lookup(&entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    return error == 0 && found != nullptr;
  }
}

}  // namespace

void PathChangers::addStep(const struct stat& directory, const struct stat* entry) {
  // The directory's owner may change its permissions, so may do anything
  // its writers may.
  addUser(directory.st_uid);
  if ((directory.st_mode & S_ISVTX) == 0) {
    // Whoever may write the directory may rename, remove or replace any
    // entry in it.
    if (directory.st_mode & S_IWGRP) addGroup(directory.st_gid);
    if (directory.st_mode & S_IWOTH) add({kAnyUser, kAnyGroup, {}});
  } else if (entry && entry->st_uid != directory.st_uid) {
    // A sticky directory (/tmp) lets its writers remove only their own
    // entries: an entry of the directory's owner, or of the run's own
    // user, is safe from them, any other is in its owner's hands.
    addUser(entry->st_uid);
  }
  // A link leads where its owner made it lead.
  if (entry && S_ISLNK(entry->st_mode)) addUser(entry->st_uid);
}

void PathChangers::addUser(uid_t user) {
  if (user == 0 || user == runner_) return;
  add(rightsOf(user));
}

// Every member of the group, as the user database names them (by the list
// of members, or by their own group), and anyone else holding the group:
// a process may hold a group its user is not listed in.
void PathChangers::addGroup(gid_t group) {
  if (group == 0) return;
  auto known = members_.find(group);
  if (known == members_.end()) {
    std::vector<uid_t> members;
    std::vector<char> buffer, userBuffer;
    struct group entry {};
    if (lookUp(entry, buffer, [&](struct group* e, char* b, std::size_t n, struct group** f) {
          return getgrgid_r(group, e, b, n, f);
        })) {
      for (char** name = entry.gr_mem; name && *name; ++name) {
        struct passwd user {};
        const std::string member = *name;
        if (lookUp(user, userBuffer,
                   [&](struct passwd* e, char* b, std::size_t n, struct passwd** f) {
                     return getpwnam_r(member.c_str(), e, b, n, f);
                   }))
          members.push_back(user.pw_uid);
      }
    }
    setpwent();
    while (const struct passwd* user = getpwent())
      if (user->pw_gid == group) members.push_back(user->pw_uid);
    endpwent();
    known = members_.emplace(group, std::move(members)).first;
  }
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
  std::vector<char> buffer;
  struct passwd entry {};
  if (lookUp(entry, buffer, [&](struct passwd* e, char* b, std::size_t n, struct passwd** f) {
        return getpwuid_r(user, e, b, n, f);
      })) {
    rights.group = entry.pw_gid;
    std::vector<gid_t> groups(64);
    int count = static_cast<int>(groups.size());
    while (getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
      // Too small: `count` now says how many there are.
      const int wanted = std::max(count, static_cast<int>(groups.size()) * 2);
      if (wanted > 65536) {
        count = 0;
        break;
      }
      groups.resize(static_cast<std::size_t>(wanted));
      count = wanted;
    }
    groups.resize(static_cast<std::size_t>(count));
    rights.groups = std::move(groups);
  }
  return users_.emplace(user, std::move(rights)).first->second;
}

}  // namespace vexdrift::platform
