/*
 * Serves file operations from a map of names to bytes, with counters, hooks and faults that a test
 * sets on the file system object. Open and create hand out file handles, and looks open a fresh
 * handle for each read. Handles and looks hold a reference to the file system, so it must outlive
 * them, and a change made in the map shows through handles already open.
 */
#include "testing/memory_file_system.h"

#include <algorithm>

namespace vexdrift::testing {

namespace {

using platform::FileOutcome;

using platform::FileFault;
FileOutcome refused(FileFault fault) { return {fault}; }

class MemoryFile : public platform::File {
 public:
  MemoryFile(MemoryFileSystem& fileSystem, std::string name, platform::AccessMode mode)
      : fileSystem_(fileSystem), name_(std::move(name)), mode_(mode) {
    // Counts handle objects: the destructor takes this one off again, not close().
    ++fileSystem_.handlesOpen;
  }
  ~MemoryFile() override { --fileSystem_.handlesOpen; }

  FileOutcome readAt(std::uint64_t offset, std::span<std::uint8_t> into,
                     std::size_t& transferred) override {
    transferred = 0;
    if (mode_ == platform::AccessMode::writeOnly) return refused(FileFault::wrongHandle);
    // Noted before the fault check, so refused reads are listed too; a read on a write-only handle
    // is not.
    fileSystem_.readOffsets.push_back(offset);
    if (fileSystem_.readFault) {
      // The count advances only while a readFault hook is set, so the hook sees 1 at its first
      // call.
      const FileFault fault = fileSystem_.readFault(++fileSystem_.reads);
      if (fault != FileFault::none) return refused(fault);
    }
    const Bytes& bytes = contents();
    // A read at or past the end succeeds with nothing transferred, and one that crosses it is
    // short: 126 bytes at offset 252 of a 300-byte file transfer 48.
    if (offset < bytes.size()) {
      transferred = std::min<std::size_t>(into.size(), bytes.size() - offset);
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), transferred, into.begin());
    }
    return {};
  }

  FileOutcome writeAt(std::uint64_t offset, std::span<const std::uint8_t> from,
                      std::size_t& transferred) override {
    transferred = 0;
    if (mode_ == platform::AccessMode::readOnly) return refused(FileFault::wrongHandle);
    if (fileSystem_.writeFault != FileFault::none) return refused(fileSystem_.writeFault);
    std::size_t count = from.size();
    if (fileSystem_.sizeLimit) {
      const std::uint64_t limit = *fileSystem_.sizeLimit;
      if (offset >= limit) return count == 0 ? FileOutcome{} : refused(FileFault::noSpace);
      // A write cut short reports no fault, so the caller must compare transferred: with a limit
      // of 200, 126 bytes at offset 126 store 74.
      count = static_cast<std::size_t>(std::min<std::uint64_t>(count, limit - offset));
    }
    Bytes& bytes = contents();
    // A write beyond the end fills the gap with zeros, and one inside the file never shortens it.
    if (bytes.size() < offset + count) bytes.resize(offset + count, 0);
    std::copy_n(from.begin(), count, bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    transferred = count;
    // Runs last, when the reference into the map is no longer needed, so the hook may remove or
    // replace the file.
    if (fileSystem_.afterWrite) fileSystem_.afterWrite();
    return {};
  }

  FileOutcome length(platform::FileLength& length) override {
    length = {true, contents().size()};
    return {};
  }

  FileOutcome growTo(std::uint64_t bytes) override {
    // Never shrinks the file. As this comes before the mode check, even a read-only handle
    // succeeds when the file is long enough.
    if (bytes <= contents().size()) return {};
    if (mode_ == platform::AccessMode::readOnly) return refused(FileFault::wrongHandle);
    if (fileSystem_.sizeLimit && bytes > *fileSystem_.sizeLimit) return refused(FileFault::noSpace);
    contents().resize(bytes, 0);
    return {};
  }

  platform::Claim claimRecord(std::uint64_t offset, std::size_t) override {
    // The hook runs before the sets are consulted, so an offset it adds already decides this
    // claim. An offset in both sets gives none, and only claims taken are counted.
    if (fileSystem_.beforeLock) fileSystem_.beforeLock(offset);
    if (fileSystem_.lockedElsewhere.contains(offset)) return platform::Claim::none;
    if (fileSystem_.claimedByAnotherRun.contains(offset)) return platform::Claim::heldByAnotherRun;
    ++fileSystem_.locks;
    return platform::Claim::taken;
  }

  Naming namedBy(const std::string& name) override {
    // Identity goes by name alone: a file removed and made again under the same name counts as the
    // same.
    return name == name_ && fileSystem_.files.contains(name) ? Naming::same : Naming::gone;
  }

  void removeIfOnlyZeros(const std::string& name) override {
    auto it = fileSystem_.files.find(name);
    // all_of holds for an empty range, so a file without bytes is removed as well; a single
    // nonzero byte keeps it.
    if (name == name_ && it != fileSystem_.files.end() &&
        std::all_of(it->second.begin(), it->second.end(), [](std::uint8_t b) { return b == 0; })) {
      orphan_.clear();
      fileSystem_.files.erase(it);
    }
  }

  FileOutcome close() override {
    ++fileSystem_.closes;
    return {fileSystem_.closeFault};
  }

 private:
  // A file removed while open keeps its bytes here, as on POSIX systems.
  Bytes& contents() {
    // Looked up at every call, because hooks and tests may change the map while the handle is
    // open.
    auto it = fileSystem_.files.find(name_);
    return it != fileSystem_.files.end() ? it->second : orphan_;
  }

  MemoryFileSystem& fileSystem_;
  std::string name_;
  platform::AccessMode mode_;
  Bytes orphan_;
};

}  // namespace

FileOutcome MemoryFileSystem::open(const std::string& name, platform::AccessMode mode,
                                   std::unique_ptr<platform::File>& file) {
  ++opens;
  // The hook runs before the lookup, so a file it adds or removes counts for this very open.
  if (beforeOpen) beforeOpen(opens);
  if (!files.contains(name)) return {FileFault::missing};
  if (readOnly.contains(name) && mode != platform::AccessMode::readOnly)
    return {FileFault::accessDenied};
  file = std::make_unique<MemoryFile>(*this, name, mode);
  return {};
}

namespace {

// Each look opens, reads and closes through the file system's own calls,
// so that they are counted as any others.
class MemoryRecordLooks : public platform::RecordLooks {
 public:
  MemoryRecordLooks(MemoryFileSystem& fileSystem, std::string name, platform::AccessMode mode)
      : fileSystem_(fileSystem), name_(std::move(name)), mode_(mode) {}

  platform::ReadOnceOutcome readAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
    platform::ReadOnceOutcome outcome;
    std::unique_ptr<platform::File> file;
    outcome.open = fileSystem_.open(name_, mode_, file);
    if (!outcome.open.ok()) return outcome;
    // A refused read does not skip the close, so the outcome carries both results; after a failed
    // open neither is tried.
    outcome.read = file->readAt(offset, into, outcome.transferred);
    outcome.close = file->close();
    return outcome;
  }

 private:
  MemoryFileSystem& fileSystem_;
  std::string name_;
  platform::AccessMode mode_;
};

}  // namespace

std::unique_ptr<platform::RecordLooks> MemoryFileSystem::looksAt(const std::string& name,
                                                                 platform::AccessMode mode) {
  return std::make_unique<MemoryRecordLooks>(*this, name, mode);
}

FileOutcome MemoryFileSystem::create(const std::string& name, std::unique_ptr<platform::File>& file,
                                     bool& created) {
  ++creates;
  // try_emplace leaves an existing file's bytes alone. The outcome then still shows no fault and
  // no handle is given, so the caller must check created.
  created = files.try_emplace(name).second;
  if (created) file = std::make_unique<MemoryFile>(*this, name, platform::AccessMode::readWrite);
  return {};
}

platform::FileOutcome MemoryFileSystem::namesInCurrentDirectory(std::vector<std::string>& names) {
  // Cleared before the refusal, so a failed listing leaves no names from an earlier one.
  names.clear();
  if (listingRefused) return {FileFault::accessDenied};
  for (const auto& [name, bytes] : files) names.push_back(name);
  return {};  // a std::map keeps them in byte order
}

}  // namespace vexdrift::testing
