#include <windows.h>

#include <cstdint>

#include "platform/host/host_error.h"
#include "platform/host/host_log_file.h"
#include "platform/win32/win32_error.h"

namespace tamiro {
namespace {

// Every process that rotates the file locks this one byte, far past any
// end the file reaches: Windows locks are mandatory, so a lock over the
// end would stop the others' appends.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;
constexpr DWORD kLockOffsetLow = 0xFFFFFFF0;

// The same file: its volume and its index.
bool same_file(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x{};
  BY_HANDLE_FILE_INFORMATION y{};
  return ::GetFileInformationByHandle(a, &x) != 0 && ::GetFileInformationByHandle(b, &y) != 0 &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

}  // namespace

std::unique_ptr<HostLogFile> HostLogFile::open(const std::filesystem::path& path,
                                               std::string& problem) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than its
  // target (nothing is created there), and is refused below. Shared for
  // deleting too, so that another process may rotate the file while this
  // one holds it.
  HANDLE handle =
      ::CreateFileW(path.wstring().c_str(), GENERIC_READ | FILE_APPEND_DATA,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    problem = system_error(full_name(path), last_system_error());
    return nullptr;
  }
  const DWORD type = ::GetFileType(handle);
  BY_HANDLE_FILE_INFORMATION info{};
  bool refused = type != FILE_TYPE_DISK && type != FILE_TYPE_CHAR;
  if (type == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info) != 0 &&
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    refused = true;
    problem = full_name(path) + ": " +
              ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                   ? "a directory"
                   : "a link (reparse point): name the file it stands for");
  } else if (refused) {
    problem = full_name(path) + ": not a file";
  }
  if (refused) {
    ::CloseHandle(handle);
    return nullptr;
  }
  return std::unique_ptr<HostLogFile>(
      new HostLogFile(path, reinterpret_cast<std::intptr_t>(handle)));
}

HostLogFile::~HostLogFile() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool HostLogFile::append(std::string_view bytes) {
  // One WriteFile: a handle opened for appending only puts each write at
  // the end whole.
  HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    const DWORD chunk =
        static_cast<DWORD>(bytes.size() - done > 0x40000000 ? 0x40000000 : bytes.size() - done);
    if (::WriteFile(handle, bytes.data() + done, chunk, &n, nullptr) == 0 || n == 0) return false;
    done += n;
  }
  return true;
}

bool HostLogFile::rotate(std::uint64_t max_bytes, const std::filesystem::path& rotated) {
  HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  LARGE_INTEGER size{};
  if (::GetFileType(handle) != FILE_TYPE_DISK || ::GetFileSizeEx(handle, &size) == 0 ||
      static_cast<std::uint64_t>(size.QuadPart) <= max_bytes) {
    return false;
  }
  OVERLAPPED at{};
  at.Offset = kLockOffsetLow;
  at.OffsetHigh = kLockOffsetHigh;
  if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) == 0) return false;
  bool renamed = false;
  HANDLE named = ::CreateFileW(path_.wstring().c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (named != INVALID_HANDLE_VALUE) {
    const bool mine = same_file(handle, named);
    ::CloseHandle(named);
    renamed = mine && ::MoveFileExW(path_.wstring().c_str(), rotated.wstring().c_str(),
                                    MOVEFILE_REPLACE_EXISTING) != 0;
  }
  ::UnlockFileEx(handle, 0, 1, 0, &at);
  return renamed;
}

}  // namespace tamiro
