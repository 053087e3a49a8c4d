#pragma once
// The users and groups of the system, as far as the rights of a path's
// changers need them. The installed program asks the system's user
// database (which may reach beyond the local files); the fully static one,
// which cannot load the database's modules, reads /etc/passwd and
// /etc/group itself.
#include <sys/types.h>

#include <string>
#include <vector>

namespace vexdrift::platform {

// The group and supplementary groups of `user`; false when the database
// does not know the user.
bool groupsOfUser(uid_t user, gid_t& group, std::vector<gid_t>& groups);

// The user of that name; false when the database does not know it.
bool userNamed(const std::string& name, uid_t& user);

// Every user the database names as a member of `group`: by its list of
// members, or by the user's own group.
std::vector<uid_t> membersOfGroup(gid_t group);

}  // namespace vexdrift::platform
