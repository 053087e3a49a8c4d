#include "platform/posix/files/changer_rights.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/capability.h>
#include <sys/fsuid.h>
#include <sys/syscall.h>
#endif

#include <algorithm>

namespace vexdrift::platform {

// Whether the process's capabilities let it pass by file permissions or
// ownership.
bool overridesFileRights() {
#ifdef __linux__
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (syscall(SYS_capget, &header, data) != 0) return true;  // unknown: assume the worst
  constexpr unsigned kOverrides =
      (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
  return (data[0].effective & kOverrides) != 0;
#else
  return geteuid() == 0;
#endif
}

ChangerRights::Answer ChangerRights::ask(const PathChanger& changer, int fd, const char* name,
                                         int access) {
#ifdef __linux__
  if (!available_) return Answer::unknown;
  if (!ownRightsKnown_) {
    ownFileUser_ = static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1)));
    ownFileGroup_ = static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1)));
    const int count = getgroups(0, nullptr);
    ownGroups_.resize(static_cast<std::size_t>(std::max(0, count)));
    ownGroups_.resize(static_cast<std::size_t>(
        std::max(0, getgroups(static_cast<int>(ownGroups_.size()), ownGroups_.data()))));
    ownRightsKnown_ = true;
  }
  bool switched = setgroups(changer.groups.size(), changer.groups.data()) == 0;
  setfsgid(changer.group);
  setfsuid(changer.user);
  // The switch took: the rights read back are the changer's, and the
  // capabilities that pass by file rights are gone.
  switched = switched && static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) == changer.user &&
             static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1))) == changer.group &&
             !overridesFileRights();
  long result = -1;
  int error = 0;
  if (switched) {
    result = syscall(SYS_faccessat2, fd, name ? name : "", access,
                     AT_EACCESS | (name ? AT_SYMLINK_NOFOLLOW : AT_EMPTY_PATH));
    error = errno;
  }
  setfsuid(ownFileUser_);
  setfsgid(ownFileGroup_);
  setgroups(ownGroups_.size(), ownGroups_.data());
  if (!switched) {
    available_ = false;  // not here: the permission bits decide from now on
    return Answer::unknown;
  }
  // Only the system's plain yes counts: a refusal for any reason (a
  // read-only file system, a program being run) is no.
  if (result == 0) return Answer::yes;
  return error == ENOSYS || error == EINVAL ? Answer::unknown : Answer::no;
#else
  (void)changer;
  (void)fd;
  (void)name;
  (void)access;
  return Answer::unknown;
#endif
}

}  // namespace vexdrift::platform
