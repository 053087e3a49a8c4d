#pragma once
// Opening a name of the current directory in a run that has more file
// rights than the users who can change where that name leads: root, or a
// process whose capabilities override file permissions or ownership.
//
// The rule: such a run opens or makes a file only where each user who
// could change the path (see path_changers.h) could have written it
// themselves; otherwise it is refused before anything is written. The
// path is followed by the run itself, one name at a time, never by the
// system (no link is followed with the run's rights), and the file opened
// at the end must be the very file that was checked.
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/posix/files/changer_rights.h"
#include "platform/posix/files/path_changers.h"

namespace vexdrift::platform {

class PathGuard {
 public:
  // Looks at the run's rights and, for a run that needs the guard, holds
  // the current directory for the rest of the run.
  PathGuard();
  ~PathGuard();
  PathGuard(const PathGuard&) = delete;
  PathGuard& operator=(const PathGuard&) = delete;

  // Whether the run has rights that others could lead astray.
  bool active() const { return privileged_; }

  // Whether nobody but the run could change where `name` leads, so that
  // it is opened and made by name as in any other run. Looked at once per
  // name: nobody else can change that afterwards either, and a name found
  // in others' hands stays guarded.
  bool trusts(const std::string& name);
  // Opens `name`, which it does not trust, with the open flags `flags` (an
  // access mode and the flags of an open that never waits): the
  // descriptor, or -1 with the refusal, and errno set where the system
  // refused (so that a lease can be waited for).
  int open(const std::string& name, int flags, FileOutcome& refusal);
  // Makes `name`, which it does not trust, as a new empty file for reading
  // and writing: the descriptor, or -1. `exists` is true when the name was
  // there already (a file, or a link, which the next open looks at);
  // otherwise a refusal of the system leaves errno set and `refusal` holds
  // what it means.
  int create(const std::string& name, FileOutcome& refusal, bool& exists);

 private:
  struct Walk;
  // Follows `name` one name at a time; false with errno set where a step
  // was refused.
  bool walk(const std::string& name, Walk& walk);
  // Whether every changer of the walk could have written its end (made it,
  // where it is missing) as that user.
  bool changersMayWrite(const Walk& walk);
  bool groupsMatter(const Walk& walk);
  bool mayAccess(const PathChanger& changer, int descriptor, const struct stat& status,
                 const char* name, int access);

  bool privileged_ = false;
  uid_t starter_ = 0;  // the user who started the run
  int directory_ = -1;
  int directoryError_ = 0;
  PathChangers changers_;
  // Names whose whole path nobody but the run could change: they are
  // opened by name, as in any other run. And names whose path others could
  // change: every open of them is guarded, for the rest of the run.
  std::vector<std::string> trusted_;
  std::vector<std::string> guarded_;
  // What the last walk whose end every changer could write looked at.
  std::vector<struct stat> lastChecked_;
  std::string lastCheckedName_;  // that walk's name, where it has no directory of its own
  // The ACLs of the directories walks looked in, by the directory as it
  // was then: a change of its ACL changes its time of last change.
  struct AclSeen {
    struct stat status;
    AclWriters writers;
  };
  std::vector<AclSeen> acls_;
  // Who else the ACL of directory `fd` (as `status`) lets write it, null
  // where it says no more than the mode; false where it cannot be read.
  bool aclOf(int fd, const struct stat& status, const AclWriters*& writers);
  // Who mounted each file system of the walk whose owners a process tells
  // (FUSE) or a user wrote (mounted by that user), by device: such users
  // are among the changers. False where it cannot be told.
  struct MountSeen {
    dev_t device;
    bool mounterCounts;  // FUSE, or mounted by a user: `mounter` decides what it shows
    uid_t mounter;
  };
  std::vector<MountSeen> mounts_;
  bool addMounters(const Walk& walk);
  bool addMounter(dev_t device, int fd, const char* name);
  bool mountedByUser(dev_t device, MountSeen& mount);
  // A changer's rights, asked of the system.
  ChangerRights rights_;
};

}  // namespace vexdrift::platform
