// Who mounted the file systems a walk goes through, where that user
// decides what their owners look like: FUSE, whose daemon answers every
// look, and a file system mounted for a user from fstab, whose owners are
// what that user wrote (see mount_table.h).
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <string>

#include "platform/posix/files/mount_table.h"
#include "platform/posix/files/path_guard.h"
#include "platform/posix/files/user_database.h"

namespace vexdrift::platform {

namespace {

#ifdef __linux__
// FUSE's magic number in statfs's f_type, for every FUSE file system.
constexpr decltype(statfs::f_type) kFuseMagic = 0x65735546;

// The whole of a table of the system's (the mount table, the mount
// helper's); false where it cannot be read, with errno set.
bool readTable(const char* path, std::string& table) {
  table.clear();
  int fd;
  do fd = ::open(path, O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  char buffer[16384];
  ssize_t got;
  for (;;) {
    got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    table.append(buffer, static_cast<std::size_t>(got));
  }
  const int error = errno;
  ::close(fd);
  errno = error;
  return got == 0;
}
#endif

}  // namespace

// The file system of device `device`, which holds directory `fd` (`name`
// null) or its entry `name`.
bool PathGuard::addMounter(dev_t device, int fd, const char* name) {
  auto seen = std::find_if(mounts_.begin(), mounts_.end(),
                           [&](const MountSeen& m) { return m.device == device; });
  if (seen == mounts_.end()) {
    MountSeen mount{device, false, 0};
#ifdef __linux__
    // Only a FUSE file system needs the mount table, which tells who
    // mounted it.
    struct statfs place {};
    int looked = fd;
    if (name) {
      do looked = openat(fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
      while (looked < 0 && errno == EINTR);
    }
    const bool kernelKeeps = looked >= 0 && fstatfs(looked, &place) == 0 && place.f_type != kFuseMagic;
    if (name && looked >= 0) ::close(looked);
    if (!kernelKeeps) {
      std::string table;
      const MountTeller teller = readTable("/proc/self/mountinfo", table)
                                     ? mountTeller(table, major(device), minor(device), mount.mounter)
                                     : MountTeller::unknown;
      if (teller == MountTeller::unknown) {
        errno = EACCES;  // whose its entries are cannot be told
        return false;
      }
      mount.mounterCounts = teller == MountTeller::process;
    } else if (!mountedByUser(device, mount)) {
      errno = EACCES;  // whose it is cannot be told
      return false;
    }
#else
    (void)fd;
    (void)name;
#endif
    if (mounts_.size() >= 16) mounts_.clear();
    seen = mounts_.insert(mounts_.end(), mount);
  }
  if (seen->mounterCounts) changers_.addMounter(seen->mounter);
  return true;
}

// Whether the mount helper's table names a user who mounted device
// `device`: then that user is its mounter. False where a table cannot be
// read, or names a user the user database does not know.
bool PathGuard::mountedByUser(dev_t device, MountSeen& mount) {
#ifdef __linux__
  std::string helper, table;
  if (!readTable("/run/mount/utab", helper)) return errno == ENOENT;  // no user mounted anything
  if (helper.find("user=") == std::string::npos) return true;
  if (!readTable("/proc/self/mountinfo", table)) return false;
  for (const std::string& point : mountPoints(table, major(device), minor(device))) {
    const std::string user = userOfMount(helper, point);
    if (user.empty()) continue;
    if (!userNamed(user, mount.mounter)) return false;
    mount.mounterCounts = true;
    return true;
  }
#else
  (void)device;
  (void)mount;
#endif
  return true;
}

}  // namespace vexdrift::platform
