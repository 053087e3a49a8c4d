#include "platform/posix/files/path_changers.h"

#include <algorithm>

#include "platform/posix/files/user_database.h"

namespace vexdrift::platform {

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

void PathChangers::addStarter(uid_t user) {
  if (user != 0) add(rightsOf(user));
}

void PathChangers::addUser(uid_t user) {
  if (user == 0 || user == runner_) return;
  add(rightsOf(user));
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
