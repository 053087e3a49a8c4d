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

// The longest wait for a file that another program holds a lease on (a
// file server, which gives the lease up when asked).
inline constexpr int kLeaseWaitMilliseconds = 1000;

// Where the runs of the program claim records: a lock of the bytes at this
// base plus the record's offset, far beyond any data, which the game never
// reads or writes, so that only runs of the program ever meet it (a file
// server that maps locks onto the game's own reads and writes sees none on
// the record).
inline constexpr std::uint64_t kClaimBase = std::uint64_t{1} << 62;

// What a claim of a record came to.
enum class Claim {
  taken,             // this run holds it until the file is closed
  heldByAnotherRun,  // another run holds it: that run is deploying this sector
  none,  // none could be taken: another program's lock covers it, the file
         // system knows no locks, or the file is open for reading only
};

// Why the system refused a file operation, in this interface's own words:
// each system's table turns its error codes into one of these, and the
// program decides what each means for it.
enum class FileFault {
  none,
  missing,             // no file of that name
  linkToNothing,       // the name is a link whose target is not there
  pathMissing,         // a directory of the path is not there, or no such name can be
  directoryUnknown,    // the current directory cannot be learned (it was removed)
  accessDenied,        // not in this mode: no permission
  untrusted,           // others could change where the name leads, and one of them could not write the file
  readOnlyFileSystem,  // the file system takes no writes; reading may do
  sharingViolation,    // another program's sharing restriction or lock stops it
  lockViolation,       // another program's lock or lease did not give way in time
  writeProtected,      // the medium takes no writes
  wrongHandle,         // the handle does not allow it (a write to a file opened for reading)
  noDirectoryEntry,    // no room for a new name in the directory
  noSpace,             // the disk is full
  tooLarge,            // past the largest file the process may write
  notSeekable,         // the position cannot be set (a pipe, an offset out of range)
  tooManyOpenFiles,    // of the process or of the system
  noMemory,
  deviceMissing,  // no such device, or it is not there
  notReady,       // no medium in the drive
  unknownMedium,  // a medium the drive does not know
  writeFault,     // the device failed to write
  ioError,        // any other failure of the hardware
  other,          // anything else: a directory or a loop of links in the way, ...
};

// The outcome of a file operation: the fault, none when it was done.
struct FileOutcome {
  FileFault fault = FileFault::none;
  bool ok() const { return fault == FileFault::none; }
};

// The outcome of a file opened, read once at a position and closed again.
struct ReadOnceOutcome {
  FileOutcome open;  // when refused, nothing was read and nothing is open
  FileOutcome read;
  std::size_t transferred = 0;
  FileOutcome close;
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
  // Makes the file at least `bytes` long, growing it with zero bytes, and
  // never shorter: another program (the game, another run) may have grown
  // it since its length was looked at. Nothing in the program ever makes a
  // file shorter. A refusal may leave it grown part of the way, with zeros.
  virtual FileOutcome growTo(std::uint64_t bytes) = 0;
  // Claims the record of `bytes` at `offset` for this run (see
  // kClaimBase), at once: it never waits for another's claim, however long
  // that run takes. Released when the file is closed.
  virtual Claim claimRecord(std::uint64_t offset, std::size_t bytes) = 0;
  // Whether `name` still names this very file: the game may have removed
  // it, or renamed another file into its place, while it was open.
  enum class Naming { same, gone, another };
  virtual Naming namedBy(const std::string& name) = 0;
  // Removes `name` from the directory if it still names this file and the
  // file holds nothing but zero bytes, of whatever length: a file this run
  // made, which nobody else has written into. The handle stays open until
  // closed.
  virtual void removeIfOnlyZeros(const std::string& name) = 0;
  // Releases the handle, refused or not.
  virtual FileOutcome close() = 0;
};

// Looks at records of one file, by the name it was made for: each look
// opens the file, reads once at a position and closes it again, in three
// system calls, with no File to keep. The name is made ready for it once.
class RecordLooks {
 public:
  virtual ~RecordLooks() = default;
  virtual ReadOnceOutcome readAt(std::uint64_t offset, std::span<std::uint8_t> into) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing file, with no sharing restriction and no lock, never
  // waiting (a FIFO without a writer does not hold the open up). A name
  // that is a link to nothing is not missing: it is refused as a file (or a
  // path) not found. A file that nobody may write (no write permission for
  // anyone) is refused for writing as accessDenied even to a run whose
  // rights would override that: a sysop's decision, not a lack of rights.
  virtual FileOutcome open(const std::string& name, AccessMode mode,
                           std::unique_ptr<File>& file) = 0;
  // Creates an empty file (ordinary permissions) and opens it for reading
  // and writing: the run goes on with this very file, never with whatever
  // the name leads to a moment later. `created` is false, and nothing is
  // opened, when the name exists already (another program made it first, or
  // it is a link). A termination request that ends the run before its
  // deployment is written removes the file again while it holds nothing
  // but zeros (see termination.h).
  virtual FileOutcome create(const std::string& name, std::unique_ptr<File>& file,
                             bool& created) = 0;
  // Looks at records of `name`: each opens it in `mode` as open() does,
  // reads as File::readAt does and closes it again.
  virtual std::unique_ptr<RecordLooks> looksAt(const std::string& name, AccessMode mode) = 0;
  // The full name of the current directory, to tell the sysop where a new
  // file was made.
  virtual FileOutcome currentDirectory(std::string& path) = 0;
  // The names of the current directory, in byte order; refused where the
  // directory may be searched but not listed.
  virtual FileOutcome namesInCurrentDirectory(std::vector<std::string>& names) = 0;
};

// The operating system's file system, for the current directory as it is
// at the first call. A run with more file rights than the users who can
// change where a name leads (root, or capabilities that override file
// permissions) opens or makes a file only where every one of those users
// could have written it, and refuses it otherwise (FileFault::untrusted);
// a file it makes in a directory others control belongs to the
// directory's owner and group.
FileSystem& realFileSystem();

}  // namespace vexdrift::platform
