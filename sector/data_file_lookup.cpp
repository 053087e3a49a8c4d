#include "sector/data_file_lookup.h"

#include <vector>

#include "sector/file_failures.h"
#include "services/letter_case.h"

namespace vexdrift {

using platform::AccessMode;
using platform::File;
using platform::FileFault;
using platform::FileOutcome;
using platform::FileSystem;

namespace {

// Read-write first; on access denied, write-only, then read-only. The first
// mode that works stays; when all are denied, the last refusal stands.
FileOutcome openInSomeMode(FileSystem& fileSystem, const std::string& name,
                           std::unique_ptr<File>& file, AccessMode& opened) {
  FileOutcome outcome;
  for (AccessMode mode : {AccessMode::readWrite, AccessMode::writeOnly, AccessMode::readOnly}) {
    outcome = fileSystem.open(name, mode, file);
    opened = mode;
    if (!triesNextAccessMode(outcome.fault)) return outcome;
  }
  return outcome;
}

}  // namespace

int CaseInsensitiveOpener::open(FileSystem& fileSystem, const std::string& name, bool mayCreate,
                                std::unique_ptr<File>& file) {
  created_ = false;
  FileOutcome outcome;
  // Opened, or refused for a reason other than absence: the lookup ends.
  auto attempt = [&](const std::string& spelling) {
    outcome = openInSomeMode(fileSystem, spelling, file, mode_);
    if (outcome.fault == FileFault::missing) return false;
    if (outcome.ok() && &spelling != &matched_) matched_ = spelling;
    return true;
  };
  auto opened = [&] { return outcome.ok() ? 0 : runErrorOf(FileStep::open, outcome.fault); };

  // The spelling found before: every trial after the first costs one open.
  if (!matched_.empty() && attempt(matched_)) return opened();

  const std::string upper = upperCase(name);
  if (name != matched_ && attempt(name)) return opened();
  if (upper != name && upper != matched_ && attempt(upper)) return opened();
  // A directory that may be searched but not listed: the spellings above
  // were all there was to try, and a file that may be there under another
  // one is not made anew beside it.
  std::vector<std::string> names;
  outcome = fileSystem.namesInCurrentDirectory(names);
  if (!outcome.ok()) return runErrorOf(FileStep::open, outcome.fault);
  for (const std::string& entry : names)
    if (entry != name && entry != upper && entry != matched_ && upperCase(entry) == upper &&
        attempt(entry))
      return opened();

  if (!mayCreate) return runErrorOf(FileStep::open, FileFault::missing);
  bool made = false;
  outcome = fileSystem.create(upper, file, made);
  if (!outcome.ok()) return runErrorOf(FileStep::create, outcome.fault);
  // Another program made the file first: it is opened as any existing one.
  if (made) mode_ = AccessMode::readWrite;
  if (!made) outcome = openInSomeMode(fileSystem, upper, file, mode_);
  if (!outcome.ok()) return opened();
  matched_ = upper;
  created_ = made;
  return 0;
}

}  // namespace vexdrift
