#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/file_errors.h"
#include "platform/file_system.h"

namespace vexdrift::platform {

namespace {

FileOutcome lastError() { return fileFailure(static_cast<int>(GetLastError())); }

// Other programs (the game) may read, write, rename and delete the file
// while it is open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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
  }

  FileOutcome readAt(std::uint64_t offset, std::span<std::uint8_t> into,
                     std::size_t& transferred) override {
    transferred = 0;
    OVERLAPPED position = at(offset);
    DWORD got = 0;
    if (!ReadFile(handle_, into.data(), static_cast<DWORD>(into.size()), &got, &position)) {
      if (GetLastError() == ERROR_HANDLE_EOF) return {};  // wholly past the end
      return lastError();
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
      return lastError();
    transferred = put;
    return {};
  }

  FileOutcome length(FileLength& length) override {
    length = {};
    if (GetFileType(handle_) != FILE_TYPE_DISK) return {};
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_, &size)) return lastError();
    length = {true, static_cast<std::uint64_t>(size.QuadPart)};
    return {};
  }

  // Windows has no call that only lengthens a file, and setting its end
  // could cut what another program wrote past the length looked at: a
  // zero byte written at the new end lengthens it instead (it lies within
  // the record the run is about to write), and the file system fills the
  // gap with zeros.
  FileOutcome growTo(std::uint64_t bytes) override {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_, &size)) return lastError();
    if (bytes == 0 || static_cast<std::uint64_t>(size.QuadPart) >= bytes) return {};
    static constexpr std::uint8_t kZero[1] = {0};
    std::size_t put = 0;
    const FileOutcome outcome = writeAt(bytes - 1, kZero, put);
    if (outcome.ok() && put != 1) return {FileFault::noSpace};
    return outcome;
  }

  // A byte-range lock far beyond any data (see kClaimBase), taken at
  // once. Where it is refused, a lock of another program that reaches below
  // the claims (one of the whole file) is told from another run's claim by
  // a lock of one byte below the claim area, at a place of this process's
  // own, which no run ever holds: only a wider lock stands in its way.
  Claim claimRecord(std::uint64_t offset, std::size_t bytes) override {
    OVERLAPPED position = at(kClaimBase + offset);
    if (LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   static_cast<DWORD>(bytes), 0, &position))
      return Claim::taken;
    // A file system that knows no locks: no claim.
    if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING)
      return Claim::none;
    OVERLAPPED probe = at(kClaimBase - 1 - GetCurrentProcessId());
    if (!LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &probe))
      return Claim::none;
    UnlockFileEx(handle_, 0, 1, 0, &probe);
    return Claim::heldByAnotherRun;
  }

  // The file ID (volume and file number) of the handle against that of
  // the name, opened for nothing but its attributes. A file the game has
  // deleted while the run had it open is gone, though its name may still
  // open (the same file ID) until its last handle closes. A look that fails
  // tells nothing good: not the same file.
  Naming namedBy(const std::string& name) override {
    if (GetFileType(handle_) != FILE_TYPE_DISK) return Naming::same;
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandleEx(handle_, FileStandardInfo, &standard, sizeof standard))
      return Naming::another;
    if (standard.DeletePending) return Naming::gone;
    BY_HANDLE_FILE_INFORMATION open{}, named{};
    if (!GetFileInformationByHandle(handle_, &open)) return Naming::another;
    const HANDLE other = CreateFileA(name.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (other == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Naming::gone
                                                                            : Naming::another;
    }
    const bool known = GetFileInformationByHandle(other, &named) != 0;
    CloseHandle(other);
    if (!known) return Naming::another;
    return open.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
                   open.nFileIndexHigh == named.nFileIndexHigh &&
                   open.nFileIndexLow == named.nFileIndexLow
               ? Naming::same
               : Naming::another;
  }

  // The handle of a file the run created has the right to delete it: it is
  // marked for deletion, so no other file that has taken its name meanwhile
  // is removed. Gone when the last handle closes.
  void removeIfOnlyZeros(const std::string&) override {
    if (GetFileType(handle_) != FILE_TYPE_DISK) return;
    std::uint8_t piece[4096];
    for (std::uint64_t offset = 0;;) {
      std::size_t got = 0;
      if (!readAt(offset, piece, got).ok()) return;
      if (got == 0) break;
      if (std::any_of(piece, piece + got, [](std::uint8_t b) { return b != 0; })) return;
      offset += got;
    }
    FILE_DISPOSITION_INFO remove{};
    remove.DeleteFile = TRUE;
    SetFileInformationByHandle(handle_, FileDispositionInfo, &remove, sizeof remove);
  }

  FileOutcome close() override {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle)) return lastError();
    return {};
  }

 private:
  HANDLE handle_;
};

DWORD accessFor(AccessMode mode) {
  switch (mode) {
    case AccessMode::readWrite: return GENERIC_READ | GENERIC_WRITE;
    case AccessMode::writeOnly: return GENERIC_WRITE;
    case AccessMode::readOnly: return GENERIC_READ;
  }
  return GENERIC_READ | GENERIC_WRITE;
}

// A handle that is closed unless something takes it: the file object's
// allocation may fail after CreateFile has opened the file.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // The file object owns the handle from here on.
  std::unique_ptr<File> intoFile() {
    auto file = std::make_unique<WindowsFile>(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return file;
  }

 private:
  HANDLE handle_;
};

class WindowsFileSystem : public FileSystem {
 public:
  FileOutcome open(const std::string& name, AccessMode mode, std::unique_ptr<File>& file) override {
    OwnedHandle handle(CreateFileA(name.c_str(), accessFor(mode), kShareAll, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) return lastError();
    file = handle.intoFile();
    return {};
  }

  std::unique_ptr<RecordLooks> looksAt(const std::string& name, AccessMode mode) override;

  FileOutcome create(const std::string& name, std::unique_ptr<File>& file, bool& created) override {
    created = false;
    // With the right to delete it again, should the write fail.
    OwnedHandle handle(CreateFileA(name.c_str(), accessFor(AccessMode::readWrite) | DELETE,
                                   kShareAll, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) {
      // Another program made it in the meantime: it exists now, as wanted.
      if (GetLastError() == ERROR_FILE_EXISTS) return {};
      return lastError();
    }
    file = handle.intoFile();
    created = true;
    return {};
  }

  FileOutcome currentDirectory(std::string& path) override {
    char name[MAX_PATH + 1];
    const DWORD length = GetCurrentDirectoryA(sizeof name, name);
    if (length == 0 || length > MAX_PATH) return lastError();
    path.assign(name, length);
    return {};
  }

  FileOutcome namesInCurrentDirectory(std::vector<std::string>& names) override {
    names.clear();
    WIN32_FIND_DATAA entry{};
    const HANDLE search = FindFirstFileA("*", &entry);
    if (search == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_NOT_FOUND) return {};  // nothing there
      return lastError();
    }
    do names.emplace_back(entry.cFileName);
    while (FindNextFileA(search, &entry));
    const DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) return fileFailure(static_cast<int>(error));
    std::sort(names.begin(), names.end());
    return {};
  }
};

// A look at one record: open, read, close, with no file object made.
class WindowsRecordLooks final : public RecordLooks {
 public:
  WindowsRecordLooks(const std::string& name, AccessMode mode)
      : name_(name), access_(accessFor(mode)) {}

  ReadOnceOutcome readAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
    ReadOnceOutcome outcome;
    const HANDLE handle = CreateFileA(name_.c_str(), access_, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      outcome.open = lastError();
      return outcome;
    }
    OVERLAPPED position = at(offset);
    DWORD got = 0;
    if (ReadFile(handle, into.data(), static_cast<DWORD>(into.size()), &got, &position))
      outcome.transferred = got;
    else if (GetLastError() != ERROR_HANDLE_EOF)  // wholly past the end is no refusal
      outcome.read = lastError();
    if (!CloseHandle(handle)) outcome.close = lastError();
    return outcome;
  }

 private:
  const std::string name_;
  const DWORD access_;
};

std::unique_ptr<RecordLooks> WindowsFileSystem::looksAt(const std::string& name, AccessMode mode) {
  return std::make_unique<WindowsRecordLooks>(name, mode);
}

}  // namespace

FileSystem& realFileSystem() {
  static WindowsFileSystem fileSystem;
  return fileSystem;
}

}  // namespace vexdrift::platform
