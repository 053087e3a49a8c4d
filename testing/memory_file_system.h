#pragma once
// A file system in memory, for tests: files by name, a count of what the
// program asked of it, and faults on demand. Names are case-sensitive, as on
// Linux.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace vexdrift::testing {

using Bytes = std::vector<std::uint8_t>;

class MemoryFileSystem : public platform::FileSystem {
 public:
  // The files of the one directory, by name.
  std::map<std::string, Bytes> files;
  // Names that exist but may only be opened for reading.
  std::set<std::string> readOnly;
  // The directory may be searched but not listed.
  bool listingRefused = false;
  // The full name of the one directory.
  std::string directoryName = "/games/tw2002";

  // Calls to open (whatever their outcome) and to create, closes of open
  // files, and the locks taken.
  int opens = 0;
  int creates = 0;
  int closes = 0;
  int locks = 0;
  // Files of this file system open now.
  int handlesOpen = 0;
  // The offsets of the reads, in order.
  std::vector<std::uint64_t> readOffsets;

  // Called at the start of every open, with its number (1 for the first):
  // a test changes the files here between the program's trials.
  std::function<void(int)> beforeOpen;
  // Like a file size limit: no byte is written at or past this offset. A
  // write that would cross it is cut short there; one that starts past it is
  // refused as a full disk.
  std::optional<std::uint64_t> sizeLimit;
  // Every write refused with this fault, while the length may change (a
  // disk whose last blocks the length change took).
  platform::FileFault writeFault = platform::FileFault::none;
  // Called at every read (a look's too), with the number of reads so far
  // (1 for the first): the fault it returns refuses that read.
  std::function<platform::FileFault(int)> readFault;
  int reads = 0;
  // Called after every write that got through: a test changes the files
  // here between the program's write and what follows it.
  std::function<void()> afterWrite;
  // A close that releases the handle but reports this fault.
  platform::FileFault closeFault = platform::FileFault::none;
  // Offsets of records whose claim another program's lock stands in the
  // way of, and of records that another run has claimed.
  std::set<std::uint64_t> lockedElsewhere;
  std::set<std::uint64_t> claimedByAnotherRun;
  // Called as the program asks for a lock, with its offset: a test changes
  // the files here between a read and the claim that follows it.
  std::function<void(std::uint64_t)> beforeLock;

  platform::FileOutcome open(const std::string& name, platform::AccessMode mode,
                             std::unique_ptr<platform::File>& file) override;
  std::unique_ptr<platform::RecordLooks> looksAt(const std::string& name,
                                                 platform::AccessMode mode) override;
  platform::FileOutcome create(const std::string& name, std::unique_ptr<platform::File>& file,
                               bool& created) override;
  platform::FileOutcome currentDirectory(std::string& path) override {
    path = directoryName;
    return {};
  }
  platform::FileOutcome namesInCurrentDirectory(std::vector<std::string>& names) override;
};

}  // namespace vexdrift::testing
