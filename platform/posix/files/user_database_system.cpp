/*
 * Answers who belongs to which group from the system's user and group databases. The reentrant
 * lookups all go through lookUp, which leaves the entry's strings pointing into the caller's
 * buffer, so that buffer must stay untouched while the entry is in use. A user that is not found
 * gives false and leaves the outputs as they were.
 */
#include <errno.h>
#include <grp.h>
#include <pwd.h>

#include <algorithm>
#include <string>

#include "platform/posix/files/user_database.h"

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
    // Doubles from 4096 bytes up to 1 MiB; an entry that does not fit even there counts as not
    // found.
    if (error == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    return error == 0 && found != nullptr;
  }
}

}  // namespace

bool groupsOfUser(uid_t user, gid_t& group, std::vector<gid_t>& groups) {
  std::vector<char> buffer;
  struct passwd entry {};
  if (!lookUp(entry, buffer, [&](struct passwd* e, char* b, std::size_t n, struct passwd** f) {
        return getpwuid_r(user, e, b, n, f);
      }))
    return false;
  group = entry.pw_gid;
  groups.assign(64, 0);
  int count = static_cast<int>(groups.size());
  while (getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
    // Too small: `count` now says how many there are.
    const int wanted = std::max(count, static_cast<int>(groups.size()) * 2);
    // The size at least doubles each round, from 64 to 128 and on; past 65536 the list comes back
    // empty, yet the result is still true and `group` is set.
    if (wanted > 65536) {
      count = 0;
      break;
    }
    groups.resize(static_cast<std::size_t>(wanted));
    count = wanted;
  }
  groups.resize(static_cast<std::size_t>(count));
  return true;
}

bool userNamed(const std::string& name, uid_t& user) {
  std::vector<char> buffer;
  struct passwd entry {};
  if (!lookUp(entry, buffer, [&](struct passwd* e, char* b, std::size_t n, struct passwd** f) {
        return getpwnam_r(name.c_str(), e, b, n, f);
      }))
    return false;
  user = entry.pw_uid;
  return true;
}

std::vector<uid_t> membersOfGroup(gid_t group) {
  std::vector<uid_t> members;
  // Two buffers, because gr_mem points into the first while each member's lookup overwrites the
  // second.
  std::vector<char> buffer, userBuffer;
  struct group entry {};
  if (lookUp(entry, buffer, [&](struct group* e, char* b, std::size_t n, struct group** f) {
        return getgrgid_r(group, e, b, n, f);
      })) {
    for (char** name = entry.gr_mem; name && *name; ++name) {
      struct passwd user {};
      const std::string member = *name;
      if (lookUp(user, userBuffer, [&](struct passwd* e, char* b, std::size_t n, struct passwd** f) {
            return getpwnam_r(member.c_str(), e, b, n, f);
          }))
        members.push_back(user.pw_uid);
    }
  }
  // Users whose own group this is need not be listed in gr_mem, so the whole database is walked
  // too; a user found both ways appears twice.
  setpwent();
  while (const struct passwd* user = getpwent())
    if (user->pw_gid == group) members.push_back(user->pw_uid);
  endpwent();
  return members;
}

}  // namespace vexdrift::platform
