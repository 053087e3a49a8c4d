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
  // order). The spelling that matched is tried first the next time, so the
  // next open costs one system call.
  //
  // A missing file is created under the upper-case name when `mayCreate`;
  // otherwise the open ends with run error 53 "File not found". Where the
  // directory's names cannot be listed, a name that the first two
  // spellings do not open ends the open with the listing's refusal, and
  // nothing is created.
  //
  // Each spelling is opened for reading and writing; where access is
  // denied, for writing only, then for reading only.
  //
  // Returns 0 with the file open, or the run error the refusal ends the run with.
  int open(platform::FileSystem& fileSystem, const std::string& name, bool mayCreate,
           std::unique_ptr<platform::File>& file);

  // The spelling the last successful open used, the access mode it got,
  // and whether that open made the file.
  const std::string& spelling() const { return matched_; }
  platform::AccessMode mode() const { return mode_; }
  bool created() const { return created_; }

 private:
  std::string matched_;
  platform::AccessMode mode_ = platform::AccessMode::readWrite;
  bool created_ = false;
};

}  // namespace vexdrift
