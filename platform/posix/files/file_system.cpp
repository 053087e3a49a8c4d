#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/file_errors.h"
#include "platform/file_system.h"
#include "platform/posix/files/made_file.h"
#include "platform/posix/files/path_guard.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/termination.h"

namespace vexdrift::platform {

namespace {

// Calls `attempt` until it succeeds, fails for a reason other than `busy`,
// or `milliseconds` have passed, a millisecond apart.
template <typename Attempt, typename Busy>
bool retryWhileBusy(int milliseconds, Attempt attempt, Busy busy) {
  const timespec start = monotonicNow();
  for (;;) {
    if (attempt()) return true;
    if (errno == EINTR) continue;
    if (!busy()) return false;
    if (millisecondsSince(start) >= milliseconds) return false;
    const int error = errno;
    timespec pause{0, 1'000'000};
    nanosleep(&pause, nullptr);
    errno = error;
  }
}

// One read or write (`transfer`), made again when a signal interrupts it.
template <typename Transfer>
inline FileOutcome transferRetried(Transfer transfer, std::size_t& transferred) {
  transferred = 0;
  ssize_t n;
  do n = transfer();
  while (n < 0 && errno == EINTR);
  if (n < 0) return fileFailure(errno);
  transferred = static_cast<std::size_t>(n);
  return {};
}

inline FileOutcome readAtDescriptor(int fd, std::uint64_t offset, std::span<std::uint8_t> into,
                                    std::size_t& transferred) {
  return transferRetried(
      [&] { return ::pread(fd, into.data(), into.size(), static_cast<off_t>(offset)); },
      transferred);
}

// The descriptor is released even when close reports an error.
inline FileOutcome closeDescriptor(int fd) {
  if (::close(fd) != 0 && errno != EINTR) return fileFailure(errno);
  return {};
}

class PosixFile final : public File {
 public:
  PosixFile(int fd, bool writable) : fd_(fd), writable_(writable) {}
  ~PosixFile() override {
    if (fd_ < 0) return;
    madeFileClosed(fd_);
    ::close(fd_);
  }

  FileOutcome readAt(std::uint64_t offset, std::span<std::uint8_t> into,
                     std::size_t& transferred) override {
    return readAtDescriptor(fd_, offset, into, transferred);
  }

  FileOutcome writeAt(std::uint64_t offset, std::span<const std::uint8_t> from,
                      std::size_t& transferred) override {
    return transferRetried(
        [&] { return ::pwrite(fd_, from.data(), from.size(), static_cast<off_t>(offset)); },
        transferred);
  }

  FileOutcome length(FileLength& length) override {
    struct stat status {};
    if (fstat(fd_, &status) != 0) return fileFailure(errno);
    length.known = S_ISREG(status.st_mode);
    length.bytes = length.known ? static_cast<std::uint64_t>(status.st_size) : 0;
    return {};
  }

  // One call that only ever lengthens the file, so that a length another
  // program set meanwhile stays. Where the file system cannot allocate, a
  // zero byte written at the new end lengthens it just as well, and no
  // length is ever set: a file that another program grew between the look
  // and the write is never cut back (the byte lies within the record the
  // run is about to write).
  FileOutcome growTo(std::uint64_t bytes) override {
    // A file opened for reading only refuses the write that would follow
    // as a file it may not write, not as a position it cannot reach.
    if (!writable_) return fileFailure(EBADF);
#ifdef __linux__
    int result;
    do result = fallocate(fd_, 0, 0, static_cast<off_t>(bytes));
    while (result != 0 && errno == EINTR);
    if (result == 0) return {};
    if (errno != EOPNOTSUPP && errno != ENOSYS) return fileFailure(errno);
#endif
    struct stat status {};
    if (fstat(fd_, &status) != 0) return fileFailure(errno);
    if (bytes == 0 || static_cast<std::uint64_t>(status.st_size) >= bytes) return {};
    static constexpr std::uint8_t kZero[1] = {0};
    std::size_t put = 0;
    const FileOutcome outcome = writeAt(bytes - 1, kZero, put);
    if (outcome.ok() && put != 1) return {FileFault::noSpace};
    return outcome;
  }

  // An advisory lock, which only programs that ask for locks meet. A lock
  // in the way is another run's claim when it lies wholly in the claim
  // area; one reaching below it (a lock of the whole file, or of the
  // record's own bytes and more) is another program's. A file opened for
  // reading only cannot be write-locked (EBADF), and some file systems
  // know no locks (ENOLCK, EINVAL): then there is no claim.
  Claim claimRecord(std::uint64_t offset, std::size_t bytes) override {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(kClaimBase + offset);
    range.l_len = static_cast<off_t>(bytes);
    // The lock in the way may be let go between the two calls: tried again.
    for (int attempt = 0; attempt < 3; ++attempt) {
      struct flock request = range;
      if (fcntl(fd_, F_SETLK, &request) == 0) return Claim::taken;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EACCES) return Claim::none;
      struct flock holder = range;
      if (fcntl(fd_, F_GETLK, &holder) != 0) return Claim::none;
      if (holder.l_type == F_UNLCK) continue;
      const bool runsClaim = holder.l_start >= static_cast<off_t>(kClaimBase) && holder.l_len > 0;
      return runsClaim ? Claim::heldByAnotherRun : Claim::none;
    }
    return Claim::none;
  }

  Naming namedBy(const std::string& name) override {
    struct stat open {};
    struct stat named {};
    if (fstat(fd_, &open) != 0) return Naming::same;
    if (::stat(name.c_str(), &named) != 0)
      return errno == ENOENT || errno == ENOTDIR ? Naming::gone : Naming::same;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino ? Naming::same
                                                                      : Naming::another;
  }

  void removeIfOnlyZeros(const std::string& name) override {
    platform::removeIfOnlyZeros(fd_, name.c_str());
  }

  FileOutcome close() override {
    const int fd = fd_;
    fd_ = -1;
    madeFileClosed(fd);
    return closeDescriptor(fd);
  }

 private:
  int fd_;
  bool writable_;
};

int flagsFor(AccessMode mode) {
  switch (mode) {
    case AccessMode::readWrite: return O_RDWR;
    case AccessMode::writeOnly: return O_WRONLY;
    case AccessMode::readOnly: return O_RDONLY;
  }
  return O_RDWR;
}

int openRetried(const char* name, int flags, mode_t permissions = 0) {
  int fd;
  do fd = ::open(name, flags, permissions);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// A name the open did not find: missing, or a link that leads nowhere (an
// unmounted disk), which is no missing file and must not be created anew.
FileOutcome notFound(const std::string& name) {
  struct stat status {};
  if (lstat(name.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return fileFailure(ENOENT);
  char target[4096];
  const ssize_t length = readlink(name.c_str(), target, sizeof target - 1);
  std::string directory = length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "";
  const std::size_t slash = directory.rfind('/');
  directory = slash == std::string::npos ? "." : slash == 0 ? "/" : directory.substr(0, slash);
  struct stat place {};
  const bool directoryMissing = ::stat(directory.c_str(), &place) != 0 || !S_ISDIR(place.st_mode);
  return {directoryMissing ? FileFault::pathMissing : FileFault::linkToNothing};
}

class PosixFileSystem : public FileSystem {
 public:
  PosixFileSystem() {
    // A write past the process's file size limit is then a short write
    // the program can undo, not the end of the process.
    ::signal(SIGXFSZ, SIG_IGN);
  }

  FileOutcome open(const std::string& name, AccessMode mode, std::unique_ptr<File>& file) override {
    FileOutcome refusal;
    const int fd = openDescriptor(name, openFlags(mode), guards(name), refusal);
    if (fd < 0) return refusal;
    if (mode != AccessMode::readOnly && guard_.active() && nobodyMayWrite(fd)) {
      ::close(fd);
      return {FileFault::accessDenied};
    }
    file = std::make_unique<PosixFile>(fd, mode != AccessMode::readOnly);
    return {};
  }

  std::unique_ptr<RecordLooks> looksAt(const std::string& name, AccessMode mode) override;

  FileOutcome create(const std::string& name, std::unique_ptr<File>& file, bool& created) override {
    created = false;
    FileOutcome refusal;
    bool exists = false;
    const bool guarded = guards(name);
    // No termination request comes between the making of the file and the
    // note that it is the run's to remove again.
    TerminationHold hold;
    const int fd =
        guarded ? guard_.create(name, refusal, exists)
                : openRetried(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
      // Another program made it in the meantime: it exists now, as wanted.
      if (exists || (!guarded && errno == EEXIST)) return {};
      if (refusal.fault == FileFault::untrusted) return refusal;
      // The current directory was removed: its name cannot be learned.
      char directory[4096];
      if (errno == ENOENT && !getcwd(directory, sizeof directory) && errno == ENOENT)
        return {FileFault::directoryUnknown};
      return fileFailure(errno);
    }
    file = std::make_unique<PosixFile>(fd, true);
    madeFileOpened(fd, name.c_str());
    created = true;
    return {};
  }

  FileOutcome currentDirectory(std::string& path) override {
    char name[4096];
    if (!getcwd(name, sizeof name)) return fileFailure(errno);
    path = name;
    return {};
  }

  FileOutcome namesInCurrentDirectory(std::vector<std::string>& names) override {
    names.clear();
    DIR* directory = opendir(".");
    if (!directory) return fileFailure(errno);
    errno = 0;
    while (const dirent* entry = readdir(directory)) names.emplace_back(entry->d_name);
    const int error = errno;
    closedir(directory);
    if (error != 0) return fileFailure(error);
    std::sort(names.begin(), names.end());
    return {};
  }

 private:
  friend class PosixRecordLooks;

  // O_NONBLOCK: a FIFO in the file's place must not hold the run up (its
  // read then fails); on a regular file it changes nothing.
  static int openFlags(AccessMode mode) {
    return flagsFor(mode) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  }

  // A regular file without a single write permission bit: root may write
  // it all the same, but whoever took the bits away meant it to stay as it
  // is.
  static bool nobodyMayWrite(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
           (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  }

  // Whether opening `name` must go through the path guard.
  bool guards(const std::string& name) { return guard_.active() && !guard_.trusts(name); }

  // The descriptor of the opened file, or -1 with the refusal.
  int openDescriptor(const std::string& name, int flags, bool guarded, FileOutcome& refusal) {
    int fd = openOnce(name, flags, guarded, refusal);
    // Another program holds a lease on the file (a file server does): the
    // open has asked it to give the lease up, and a later open gets in.
    if (fd < 0 && errno == EWOULDBLOCK)
      retryWhileBusy(
          kLeaseWaitMilliseconds,
          [&] { return (fd = openOnce(name, flags, guarded, refusal)) >= 0; },
          [] { return errno == EWOULDBLOCK; });
    return fd;
  }

  int openOnce(const std::string& name, int flags, bool guarded, FileOutcome& refusal) {
    if (guarded) return guard_.open(name, flags, refusal);
    const int fd = openRetried(name.c_str(), flags);
    if (fd < 0) refusal = errno == ENOENT ? notFound(name) : fileFailure(errno);
    return fd;
  }

  // A run with rights that others could lead astray opens only what each
  // of them could have written (see path_guard.h).
  PathGuard guard_;
};

// A rejected trial of the search: three system calls and nothing else.
// Whether the name needs the path guard is decided once, as the looks are
// made.
class PosixRecordLooks final : public RecordLooks {
 public:
  PosixRecordLooks(PosixFileSystem& fileSystem, const std::string& name, AccessMode mode)
      : fileSystem_(fileSystem),
        name_(name),
        flags_(PosixFileSystem::openFlags(mode)),
        guarded_(fileSystem.guards(name)) {}

  ReadOnceOutcome readAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
    ReadOnceOutcome outcome;
    const int fd = fileSystem_.openDescriptor(name_, flags_, guarded_, outcome.open);
    if (fd < 0) return outcome;
    outcome.read = readAtDescriptor(fd, offset, into, outcome.transferred);
    outcome.close = closeDescriptor(fd);
    return outcome;
  }

 private:
  PosixFileSystem& fileSystem_;
  const std::string name_;
  const int flags_;
  const bool guarded_;
};

std::unique_ptr<RecordLooks> PosixFileSystem::looksAt(const std::string& name, AccessMode mode) {
  return std::make_unique<PosixRecordLooks>(*this, name, mode);
}

}  // namespace

FileSystem& realFileSystem() {
  static PosixFileSystem fileSystem;
  return fileSystem;
}

}  // namespace vexdrift::platform
