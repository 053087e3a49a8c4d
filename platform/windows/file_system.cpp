#include <windows.h>

#include <algorithm>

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

  FileOutcome size(std::uint64_t& bytes) override {
    bytes = 0;
    if (GetFileType(handle_) != FILE_TYPE_DISK) return {};
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_, &size)) return lastError(FileOperation::transfer);
    bytes = static_cast<std::uint64_t>(size.QuadPart);
    return {};
  }

  FileOutcome truncate(std::uint64_t bytes) override {
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(bytes);
    if (!SetFilePointerEx(handle_, position, nullptr, FILE_BEGIN) || !SetEndOfFile(handle_))
      return lastError(FileOperation::transfer);
    return {};
  }

  FileOutcome close() override {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle)) return lastError(FileOperation::close);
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

// Other programs (the game) may read and write the file while it is open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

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

  FileOutcome create(const std::string& name) override {
    const HANDLE handle = CreateFileA(name.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      // Another program made it in the meantime: it exists now, as wanted.
      if (GetLastError() == ERROR_FILE_EXISTS) return {};
      return lastError(FileOperation::create);
    }
    CloseHandle(handle);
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
