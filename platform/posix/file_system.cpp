#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/file_errors.h"
#include "platform/file_system.h"

namespace vexdrift::platform {

namespace {

class PosixFile final : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // The search opens and closes the file once per trial, one at a time:
  // the object takes the same piece of memory each time instead of the heap.
  static void* operator new(std::size_t size);
  static void operator delete(void* memory, std::size_t size);

  FileOutcome readAt(std::uint64_t offset, std::span<std::uint8_t> into,
                     std::size_t& transferred) override {
    transferred = 0;
    ssize_t n;
    do n = ::pread(fd_, into.data(), into.size(), static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    if (n < 0) return fileFailure(FileOperation::transfer, errno);
    transferred = static_cast<std::size_t>(n);
    return {};
  }

  FileOutcome writeAt(std::uint64_t offset, std::span<const std::uint8_t> from,
                      std::size_t& transferred) override {
    transferred = 0;
    ssize_t n;
    do n = ::pwrite(fd_, from.data(), from.size(), static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    if (n < 0) return fileFailure(FileOperation::transfer, errno);
    transferred = static_cast<std::size_t>(n);
    return {};
  }

  FileOutcome length(FileLength& length) override {
    struct stat status {};
    if (fstat(fd_, &status) != 0) return fileFailure(FileOperation::transfer, errno);
    length.known = S_ISREG(status.st_mode);
    length.bytes = length.known ? static_cast<std::uint64_t>(status.st_size) : 0;
    return {};
  }

  FileOutcome setLength(std::uint64_t bytes) override {
    int result;
    do result = ftruncate(fd_, static_cast<off_t>(bytes));
    while (result != 0 && errno == EINTR);
    if (result != 0) return fileFailure(FileOperation::transfer, errno);
    return {};
  }

  // An advisory record lock: the game, which takes none, is never held up
  // by it. A file opened for reading only cannot be write-locked (EBADF),
  // and some file systems know no locks (ENOLCK, EINVAL): then the run
  // goes on without one, as it always did.
  bool lockRange(std::uint64_t offset, std::size_t bytes) override {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset);
    range.l_len = static_cast<off_t>(bytes);
    int result;
    do result = fcntl(fd_, F_SETLK, &range);
    while (result != 0 && errno == EINTR);
    return result == 0 || (errno != EAGAIN && errno != EACCES);
  }

  void removeIfEmpty(const std::string& name) override {
    struct stat open {}, named {};
    if (fstat(fd_, &open) != 0 || ::stat(name.c_str(), &named) != 0) return;
    if (open.st_dev == named.st_dev && open.st_ino == named.st_ino && S_ISREG(open.st_mode) &&
        open.st_size == 0)
      ::unlink(name.c_str());
  }

  FileOutcome close() override {
    const int fd = fd_;
    fd_ = -1;
    // The descriptor is released even when close reports an error.
    if (::close(fd) != 0 && errno != EINTR) return fileFailure(FileOperation::close, errno);
    return {};
  }

 private:
  int fd_;
};

alignas(PosixFile) unsigned char fileSlot[sizeof(PosixFile)];
bool fileSlotTaken = false;

void* PosixFile::operator new(std::size_t size) {
  if (size != sizeof fileSlot || fileSlotTaken) return ::operator new(size);
  fileSlotTaken = true;
  return fileSlot;
}

void PosixFile::operator delete(void* memory, std::size_t) {
  if (memory == fileSlot) {
    fileSlotTaken = false;
    return;
  }
  ::operator delete(memory);
}

int flagsFor(AccessMode mode) {
  switch (mode) {
    case AccessMode::readWrite: return O_RDWR;
    case AccessMode::writeOnly: return O_WRONLY;
    case AccessMode::readOnly: return O_RDONLY;
  }
  return O_RDWR;
}

class PosixFileSystem : public FileSystem {
 public:
  PosixFileSystem() {
    // A write past the process's file size limit is then a short write
    // the program can undo, not the end of the process.
    ::signal(SIGXFSZ, SIG_IGN);
  }

  FileOutcome open(const std::string& name, AccessMode mode,
                   std::unique_ptr<File>& file) override {
    int fd;
    // O_NONBLOCK: a FIFO in the file's place must not hold the run up (its
    // read then fails); on a regular file it changes nothing.
    do fd = ::open(name.c_str(), flagsFor(mode) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return fileFailure(FileOperation::open, errno);
    file = std::make_unique<PosixFile>(fd);
    return {};
  }

  FileOutcome create(const std::string& name, bool& created) override {
    created = false;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
      // Another program made it in the meantime: it exists now, as wanted.
      if (errno == EEXIST) return {};
      return fileFailure(FileOperation::create, errno);
    }
    ::close(fd);
    created = true;
    return {};
  }

  std::vector<std::string> namesInCurrentDirectory() override {
    std::vector<std::string> names;
    if (DIR* directory = opendir(".")) {
      while (const dirent* entry = readdir(directory)) names.emplace_back(entry->d_name);
      closedir(directory);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace

FileSystem& realFileSystem() {
  static PosixFileSystem fileSystem;
  return fileSystem;
}

}  // namespace vexdrift::platform
