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

// The length of an open file. A device or a pipe has none: `known` is false.
struct FileLength {
  bool known = false;
  std::uint64_t bytes = 0;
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
  virtual FileOutcome length(FileLength& length) = 0;
  // Makes the file `bytes` long: cut, or grown with zero bytes.
  virtual FileOutcome setLength(std::uint64_t bytes) = 0;
  // Takes, without waiting more than a moment, a lock of the bytes at
  // `offset` that only other runs of this program honour: the game's own
  // reads and writes never see it. False when another run holds it. Where
  // the system can take no such lock, true with nothing held. Released when
  // the file is closed.
  virtual bool lockRange(std::uint64_t offset, std::size_t bytes) = 0;
  // Removes `name` from the directory if it still names this file and the
  // file is empty; the handle stays open until closed.
  virtual void removeIfEmpty(const std::string& name) = 0;
  // Releases the handle, refused or not.
  virtual FileOutcome close() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing file, with no sharing restriction and no lock, never
  // waiting (a FIFO without a writer does not hold the open up).
  virtual FileOutcome open(const std::string& name, AccessMode mode,
                           std::unique_ptr<File>& file) = 0;
  // Creates an empty file (ordinary permissions) and closes it at once.
  // `created` is false when another program made it first.
  virtual FileOutcome create(const std::string& name, bool& created) = 0;
  // The names of the current directory, in byte order.
  virtual std::vector<std::string> namesInCurrentDirectory() = 0;
};

// The operating system's file system.
FileSystem& realFileSystem();

}  // namespace vexdrift::platform
