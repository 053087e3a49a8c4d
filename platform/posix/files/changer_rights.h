#pragma once
// Asking the system what one user could do to a file: the process's
// file-system user, group and supplementary groups switched to that user's
// for one access check (faccessat2), then back to the run's own. Switching
// the file-system user away from root drops the capabilities that override
// file rights; switching back restores them.
#include <sys/types.h>

#include <vector>

#include "platform/posix/files/path_changers.h"

namespace vexdrift::platform {

// Whether the process's capabilities let it pass by file permissions or
// ownership.
bool overridesFileRights();

class ChangerRights {
 public:
  enum class Answer { yes, no, unknown };
  // Whether `changer` may `access` (R_OK, W_OK, X_OK, as for access) the
  // entry `name` of directory `fd` (not followed), or with `name` null the
  // object `fd` itself. Only the system's plain yes is yes; unknown where
  // the switch did not take (it needs CAP_SETUID and CAP_SETGID, which shows
  // at the first check, and is not tried again), or where the system has no
  // such check.
  Answer ask(const PathChanger& changer, int fd, const char* name, int access);

 private:
  bool available_ =
#ifdef __linux__
      true;
#else
      false;
#endif
  bool ownRightsKnown_ = false;
  uid_t ownFileUser_ = 0;
  gid_t ownFileGroup_ = 0;
  std::vector<gid_t> ownGroups_;
};

}  // namespace vexdrift::platform
