#pragma once
// Files in the current directory: opened by name, read and written one
// record at a time at absolute positions, nothing buffered.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vexdrift::platform {

enum class AccessMode { readWrite, writeOnly, readOnly };

// The outcome of a file operation. On a refusal, `cause` says what the open
// logic needs to know and `runError` is the run error that the refusal ends
// the run with, chosen where the operating system's error codes are known.
struct FileOutcome {
  enum class Cause { none, missing, accessDenied, other };
  Cause cause = Cause::none;
  int runError = 0;
  bool ok() const { return cause == Cause::none; }
};

class File {
 public:
  virtual ~File() = default;
  // One request; `transferred` says how many bytes moved (fewer at the end
  // of the file is no refusal).
  virtual FileOutcome readAt(std::uint64_t offset, std::span<std::uint8_t> into,
                             std::size_t& transferred) = 0;
  virtual FileOutcome writeAt(std::uint64_t offset, std::span<const std::uint8_t> from,
                              std::size_t& transferred) = 0;
  virtual FileOutcome size(std::uint64_t& bytes) = 0;
  virtual FileOutcome truncate(std::uint64_t bytes) = 0;
  // Releases the handle, refused or not.
  virtual FileOutcome close() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing file, with no sharing restriction and no lock.
  virtual FileOutcome open(const std::string& name, AccessMode mode,
                           std::unique_ptr<File>& file) = 0;
  // Creates an empty file (ordinary permissions) and closes it at once.
  virtual FileOutcome create(const std::string& name) = 0;
  // The names of the current directory, in byte order.
  virtual std::vector<std::string> namesInCurrentDirectory() = 0;
};

// The operating system's file system.
FileSystem& realFileSystem();

}  // namespace vexdrift::platform
