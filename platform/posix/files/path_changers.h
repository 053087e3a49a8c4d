#pragma once
// Who, besides the run itself, can change where a path leads: the owner of
// each directory on the way, the users and groups that may write it, and
// the owners of the links on the way. Each is kept with the rights that
// user has (user, group and supplementary groups), so that the file the
// path leads to can be checked as each of them.
#include <sys/stat.h>
#include <sys/types.h>

#include <map>
#include <string_view>
#include <vector>

namespace vexdrift::platform {

// The rights of one user who could change the path.
struct PathChanger {
  uid_t user = 0;
  gid_t group = 0;
  std::vector<gid_t> groups;  // supplementary groups, sorted
  // Whether `group` and `groups` are the user's, from the user database;
  // until then the user stands alone, in the group that stands for none.
  bool groupsKnown = true;
  bool operator==(const PathChanger&) const = default;
};

// The user with no file of its own and no group but its own: it stands
// for "everyone", and for members of a group not named in the user
// database. The kernel's overflow user.
inline constexpr uid_t kAnyUser = 65534;
inline constexpr gid_t kAnyGroup = 65534;

// What a directory's access ACL (POSIX.1e, as Linux keeps it in the
// attribute system.posix_acl_access) lets others do besides its mode: the
// named users and groups whose entry, under the mask, allows writing.
struct AclWriters {
  std::vector<uid_t> users;
  std::vector<gid_t> groups;
  bool extended = false;  // named entries or a mask: more than the mode says
  // Whether the owning group may write: with a mask, the mode's group bits
  // show the mask, not the owning group's own entry.
  bool groupWrites = false;
};
// Reads the attribute's bytes; false where they are not an ACL of the
// known layout (then nobody can tell who may write).
bool readAclWriters(std::string_view attribute, AclWriters& writers);

class PathChangers {
 public:
  // `runner` is the run's own user: it does not count as a changer, nor
  // does root (user 0), which may change anything anyway; group 0 does.
  explicit PathChangers(uid_t runner) : runner_(runner) {}

  // A directory the path looks in, and the entry it looks up there (a link,
  // a directory or the file at the end): adds who could change that step.
  // `entry` is null where the entry does not exist; `acl`, where the
  // directory has an extended ACL, is who else it lets write.
  void addStep(const struct stat& directory, const struct stat* entry,
               const AclWriters* acl = nullptr);
  // The user who started the run (its real user): a program with more
  // rights than that user (setuid, or holding capabilities) must not write
  // for it what it could not write itself, wherever the path leads. Root
  // adds nobody.
  void addStarter(uid_t user);
  // The user who mounted a file system of the path whose owners and modes
  // a process of that user's tells, or that user wrote (see mount_table.h).
  void addMounter(uid_t user) { addUser(user); }

  // Looks up the groups of every user added: needed only where a group
  // gives some object of the path other rights than everyone has (the
  // user database may be slow to ask: NSS, a directory server).
  void resolveGroups();

  uid_t runner() const { return runner_; }
  const std::vector<PathChanger>& all() const { return changers_; }
  bool empty() const { return changers_.empty(); }
  void clear() { changers_.clear(); }

 private:
  void addUser(uid_t user);
  void addGroup(gid_t group);
  void add(PathChanger changer);
  const PathChanger& rightsOf(uid_t user);

  uid_t runner_;
  std::vector<PathChanger> changers_;
  // The user database is read once per user and group in a run.
  std::map<uid_t, PathChanger> users_;
  std::map<gid_t, std::vector<uid_t>> members_;
};

}  // namespace vexdrift::platform
