#include "sector/data_file_lookup.h"

#include <vector>

#include "services/run_error.h"

namespace vexdrift {

using platform::AccessMode;
using platform::File;
using platform::FileOutcome;
using platform::FileSystem;

namespace {

std::string upperCase(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Read-write first; on access denied, write-only, then read-only. The first
// mode that works stays; when all are denied, the last refusal stands.
FileOutcome openInSomeMode(FileSystem& fileSystem, const std::string& name,
                           std::unique_ptr<File>& file) {
  FileOutcome outcome;
  for (AccessMode mode : {AccessMode::readWrite, AccessMode::writeOnly, AccessMode::readOnly}) {
    outcome = fileSystem.open(name, mode, file);
    if (outcome.cause != FileOutcome::Cause::accessDenied) return outcome;
  }
  return outcome;
}

}  // namespace

FileOutcome CaseInsensitiveOpener::open(FileSystem& fileSystem, const std::string& name,
                                        bool mayCreate, std::unique_ptr<File>& file) {
  created_ = false;
  FileOutcome outcome;
  // Opened, or refused for a reason other than absence: the lookup ends.
  auto attempt = [&](const std::string& spelling) {
    outcome = openInSomeMode(fileSystem, spelling, file);
    if (outcome.cause == FileOutcome::Cause::missing) return false;
    if (outcome.ok() && &spelling != &matched_) matched_ = spelling;
    return true;
  };

  // The spelling found before: every trial after the first costs one open.
  if (!matched_.empty() && attempt(matched_)) return outcome;

  const std::string upper = upperCase(name);
  if (name != matched_ && attempt(name)) return outcome;
  if (upper != name && upper != matched_ && attempt(upper)) return outcome;
  for (const std::string& entry : fileSystem.namesInCurrentDirectory())
    if (entry != name && entry != upper && entry != matched_ && upperCase(entry) == upper &&
        attempt(entry))
      return outcome;

  if (!mayCreate) return {FileOutcome::Cause::missing, kFileNotFound};
  bool made = false;
  outcome = fileSystem.create(upper, file, made);
  if (outcome.cause == FileOutcome::Cause::missing) outcome.runError = kFileNotFound;
  if (!outcome.ok()) return outcome;
  // Another program made the file first: it is opened as any existing one.
  if (!made) outcome = openInSomeMode(fileSystem, upper, file);
  if (outcome.cause == FileOutcome::Cause::missing) outcome.runError = kFileNotFound;
  if (outcome.ok()) {
    matched_ = upper;
    created_ = made;
  }
  return outcome;
}

}  // namespace vexdrift
