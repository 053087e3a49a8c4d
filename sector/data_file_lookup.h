#pragma once
// Opening a file of the current directory by name without regard to case,
// on a file system where case matters.
#include <string>

#include "platform/file_system.h"

namespace vexdrift {

class CaseInsensitiveOpener {
 public:
  // Looks the name up as given, then in upper case, then as any name of the
  // directory that matches without regard to case (the first in byte
  // order). A missing file is created under the upper-case name. The
  // spelling that matched is tried first the next time, so the next open
  // costs one system call.
  //
  // Each spelling is opened for reading and writing; where access is
  // denied, for writing only, then for reading only.
  platform::FileOutcome open(platform::FileSystem& fileSystem, const std::string& name,
                             std::unique_ptr<platform::File>& file);

 private:
  std::string matched_;
};

}  // namespace vexdrift
