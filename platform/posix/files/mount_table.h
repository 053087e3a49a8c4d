#pragma once
// Which file systems show owners and modes that a process tells the kernel
// rather than ones the kernel keeps: FUSE, whose daemon answers every look
// as it likes. Whoever mounted such a file system can make any of its
// entries look like root's, so a privileged run counts that user among
// those who can change a path through it.
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace vexdrift::platform {

// What the mount table (/proc/self/mountinfo) says of the file system on
// device `major`:`minor`.
enum class MountTeller {
  kernel,   // the kernel keeps its owners and modes
  process,  // a process tells them; `mounter` is the user who mounted it
  unknown,  // not in the table, or not told whose it is
};
MountTeller mountTeller(std::string_view mountTable, unsigned major, unsigned minor,
                        uid_t& mounter);

// A file system the kernel keeps can still be a user's: one mounted by
// mount(8) for a user that /etc/fstab allows to (the "user" and "users"
// options), from a device or an image of that user's, whose owners are
// whatever the user wrote there. The mount helper notes the user in its
// own table (/run/mount/utab, "TARGET=<mount point> ... OPTS=user=<name>").

// The mount points of device `major`:`minor`, as the mount table writes
// them (a space is \040).
std::vector<std::string> mountPoints(std::string_view mountTable, unsigned major, unsigned minor);
// The name of the user the helper's table says mounted `mountPoint`
// (written as the mount table writes it); empty where it names none.
std::string userOfMount(std::string_view helperTable, std::string_view mountPoint);

}  // namespace vexdrift::platform
