#pragma once
// Which file systems show owners and modes that a process tells the kernel
// rather than ones the kernel keeps: FUSE, whose daemon answers every look
// as it likes. Whoever mounted such a file system can make any of its
// entries look like root's, so a privileged run counts that user among
// those who can change a path through it.
#include <sys/types.h>

#include <string_view>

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

}  // namespace vexdrift::platform
