/*
 * Answers each query by reading the two tables afresh; nothing is kept between calls, so an edit
 * to them shows at the next one. Text goes from whole file to lines, to colon-separated fields, to
 * user records or member lists. The two tables are joined by user name, since a group lists its
 * members by name while the callers deal in numbers. Lines with too few fields or a malformed
 * number are passed over, and a file that cannot be opened counts as having no lines.
 */
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/posix/files/user_database.h"

namespace vexdrift::platform {

namespace {

// Each line of a file, read whole with plain reads (no stream library, which
// would cost every start of the static program its set-up).
template <typename Each>
void forEachLine(const char* path, Each each) {
  int fd;
  do fd = ::open(path, O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  for (std::size_t start = 0; start < text.size();) {
    // A last line without a newline still counts: find gives npos, which min cuts to the size of
    // the text.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    each(text.substr(start, end - start));
    start = end + 1;
  }
}

// The colon-separated fields of a line of /etc/passwd or /etc/group.
std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = line.find(':', start);
    // Empty fields are kept, so positions hold: "audio:x:29:" gives four fields, the last one
    // empty. After the last colon the count is huge, and substr stops at the end of the line.
    fields.push_back(line.substr(start, colon - start));
    if (colon == std::string::npos) return fields;
    start = colon + 1;
  }
}

// A number field; false for anything but digits.
bool numberOf(const std::string& field, unsigned long& number) {
  // Checked before stoul, which would throw on an empty field and accept leading blanks or a sign.
  if (field.empty() || field.size() > 10 ||
      !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  number = std::stoul(field);
  return true;
}

struct User {
  std::string name;
  uid_t uid;
  gid_t gid;
};

std::vector<User> users() {
  std::vector<User> found;
  forEachLine("/etc/passwd", [&](const std::string& line) {
    const auto f = fieldsOf(line);
    unsigned long uid = 0, gid = 0;
    if (f.size() >= 4 && numberOf(f[2], uid) && numberOf(f[3], gid))
      found.push_back({f[0], static_cast<uid_t>(uid), static_cast<gid_t>(gid)});
  });
  return found;
}

// Each group of /etc/group with the names of its listed members.
template <typename Each>
void forEachGroup(Each each) {
  forEachLine("/etc/group", [&](const std::string& line) {
    const auto f = fieldsOf(line);
    unsigned long gid = 0;
    if (f.size() < 4 || !numberOf(f[2], gid)) return;
    std::vector<std::string> members;
    for (std::size_t start = 0; start <= f[3].size();) {
      const std::size_t comma = std::min(f[3].find(',', start), f[3].size());
      // Empty names are dropped: "ann,,bob" gives ann and bob, and an empty list gives none.
      if (comma > start) members.push_back(f[3].substr(start, comma - start));
      start = comma + 1;
    }
    each(static_cast<gid_t>(gid), members);
  });
}

}  // namespace

bool groupsOfUser(uid_t user, gid_t& group, std::vector<gid_t>& groups) {
  const auto all = users();
  const auto known =
      std::find_if(all.begin(), all.end(), [&](const User& u) { return u.uid == user; });
  if (known == all.end()) return false;
  group = known->gid;
  // The user's own group comes first and is skipped below, so being listed in it too adds no
  // duplicate. The others follow in file order, unsorted.
  groups.assign(1, known->gid);
  forEachGroup([&](gid_t gid, const std::vector<std::string>& members) {
    if (gid != known->gid &&
        std::find(members.begin(), members.end(), known->name) != members.end())
      groups.push_back(gid);
  });
  return true;
}

bool userNamed(const std::string& name, uid_t& user) {
  const auto all = users();
  const auto known =
      std::find_if(all.begin(), all.end(), [&](const User& u) { return u.name == name; });
  if (known == all.end()) return false;
  user = known->uid;
  return true;
}

std::vector<uid_t> membersOfGroup(gid_t group) {
  const auto all = users();
  std::vector<uid_t> members;
  forEachGroup([&](gid_t gid, const std::vector<std::string>& names) {
    if (gid != group) return;
    for (const User& u : all)
      if (std::find(names.begin(), names.end(), u.name) != names.end()) members.push_back(u.uid);
  });
  // Found even where the group has no line of its own. A user both listed and having it as own
  // group appears twice.
  for (const User& u : all)
    if (u.gid == group) members.push_back(u.uid);
  return members;
}

}  // namespace vexdrift::platform
