#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/file_errors.h"
#include "platform/file_system.h"

namespace vexdrift::platform {

namespace {

FileOutcome lastError(FileOperation operation) {
  return fileFailure(operation, static_cast<int>(GetLastError()));
}

OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

class WindowsFile : public File {
 public:
  explicit WindowsFile(HANDLE handle) : handle_(handle) {}
  ~WindowsFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    releaseLock();
  }

  FileOutcome readAt(std::uint64_t offset, std::span<std::uint8_t> into,
                     std::size_t& transferred) override {
    transferred = 0;
    OVERLAPPED position = at(offset);
    DWORD got = 0;
    if (!ReadFile(handle_, into.data(), static_cast<DWORD>(into.size()), &got, &position)) {
      if (GetLastError() == ERROR_HANDLE_EOF) return {};  // wholly past the end
      return lastError(FileOperation::transfer);
    }
    transferred = got;
    return {};
  }

  FileOutcome writeAt(std::uint64_t offset, std::span<const std::uint8_t> from,
                      std::size_t& transferred) override {
    transferred = 0;
    OVERLAPPED position = at(offset);
    DWORD put = 0;
    if (!WriteFile(handle_, from.data(), static_cast<DWORD>(from.size()), &put, &position))
      return lastError(FileOperation::transfer);
    transferred = put;
    return {};
  }

  FileOutcome length(FileLength& length) override {
    length = {};
    if (GetFileType(handle_) != FILE_TYPE_DISK) return {};
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_, &size)) return lastError(FileOperation::transfer);
    length = {true, static_cast<std::uint64_t>(size.QuadPart)};
    return {};
  }

  FileOutcome setLength(std::uint64_t bytes) override {
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(bytes);
    if (!SetFilePointerEx(handle_, position, nullptr, FILE_BEGIN) || !SetEndOfFile(handle_))
      return lastError(FileOperation::transfer);
    return {};
  }

  // A byte-range lock (LockFileEx) would stop the game's own reads and
  // writes of the range; a named mutex for the file is seen by other runs
  // of this program only. It covers the whole file, and another run holds
  // it for milliseconds: the wait is short.
  bool lockRange(std::uint64_t, std::size_t) override {
    if (mutex_) return true;
    const std::string name = mutexName();
    if (name.empty()) return true;  // the file's path is not known: no lock
    const HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
    if (!mutex) return true;
    // Only a wait that runs out means another run holds it; a wait that
    // fails leaves the run without a lock, as on a POSIX system that knows
    // none.
    const DWORD waited = WaitForSingleObject(mutex, kLockWaitMilliseconds);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
      mutex_ = mutex;
      return true;
    }
    CloseHandle(mutex);
    return waited != WAIT_TIMEOUT;
  }

  void removeIfEmpty(const std::string& name) override {
    LARGE_INTEGER size{};
    if (GetFileType(handle_) == FILE_TYPE_DISK && GetFileSizeEx(handle_, &size) && size.QuadPart == 0)
      DeleteFileA(name.c_str());  // gone when the last handle closes
  }

  FileOutcome close() override {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    const bool closed = CloseHandle(handle) != 0;
    const FileOutcome outcome = closed ? FileOutcome{} : lastError(FileOperation::close);
    releaseLock();
    return outcome;
  }

 private:
  static constexpr DWORD kLockWaitMilliseconds = 2000;

  // "Global\vexdrift-" and a hash of the file's full path in lower case:
  // every run that opens the same file, under any spelling, in any session,
  // names the same mutex.
  std::string mutexName() const {
    char path[MAX_PATH * 2];
    const DWORD length = GetFinalPathNameByHandleA(handle_, path, sizeof path, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= sizeof path) return {};
    std::uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a
    for (DWORD i = 0; i < length; ++i) {
      const char c = path[i] >= 'A' && path[i] <= 'Z' ? static_cast<char>(path[i] - 'A' + 'a') : path[i];
      hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    }
    char name[64];
    std::snprintf(name, sizeof name, "Global\\vexdrift-%016llx",
                  static_cast<unsigned long long>(hash));
    return name;
  }

  void releaseLock() {
    if (!mutex_) return;
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
    mutex_ = nullptr;
  }

  HANDLE handle_;
  HANDLE mutex_ = nullptr;
};

DWORD accessFor(AccessMode mode) {
  switch (mode) {
    case AccessMode::readWrite: return GENERIC_READ | GENERIC_WRITE;
    case AccessMode::writeOnly: return GENERIC_WRITE;
    case AccessMode::readOnly: return GENERIC_READ;
  }
  return GENERIC_READ | GENERIC_WRITE;
}

// Other programs (the game) may read, write, rename and delete the file
// while it is open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class WindowsFileSystem : public FileSystem {
 public:
  FileOutcome open(const std::string& name, AccessMode mode,
                   std::unique_ptr<File>& file) override {
    const HANDLE handle = CreateFileA(name.c_str(), accessFor(mode), kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return lastError(FileOperation::open);
    file = std::make_unique<WindowsFile>(handle);
    return {};
  }

  FileOutcome create(const std::string& name, std::unique_ptr<File>& file,
                     bool& created) override {
    created = false;
    const HANDLE handle = CreateFileA(name.c_str(), accessFor(AccessMode::readWrite), kShareAll,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      // Another program made it in the meantime: it exists now, as wanted.
      if (GetLastError() == ERROR_FILE_EXISTS) return {};
      return lastError(FileOperation::create);
    }
    file = std::make_unique<WindowsFile>(handle);
    created = true;
    return {};
  }

  std::vector<std::string> namesInCurrentDirectory() override {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry{};
    const HANDLE search = FindFirstFileA("*", &entry);
    if (search != INVALID_HANDLE_VALUE) {
      do names.emplace_back(entry.cFileName);
      while (FindNextFileA(search, &entry));
      FindClose(search);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace

FileSystem& realFileSystem() {
  static WindowsFileSystem fileSystem;
  return fileSystem;
}

}  // namespace vexdrift::platform
