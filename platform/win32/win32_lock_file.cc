#include <windows.h>

#include "platform/host/host_error.h"
#include "platform/host/host_lock_file.h"
#include "platform/win32/win32_error.h"

namespace tamiro {

HostLockFile::~HostLockFile() {
  if (lock_ >= 0) ::CloseHandle(reinterpret_cast<HANDLE>(lock_));
}

// The lock is the file opened without sharing: a second opener gets a
// sharing violation until the first handle is closed, also when its
// process is killed.
bool HostLockFile::take(const std::filesystem::path& path, unsigned wait_ms, std::string& problem) {
  if (lock_ >= 0) return true;
  HANDLE handle = INVALID_HANDLE_VALUE;
  const LockTry result = retry_while_held(wait_ms, [&] {
    handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      // A link (a reparse point), a file with other names or no disk file
      // is not locked in the lock file's place.
      BY_HANDLE_FILE_INFORMATION info{};
      const char* refused = nullptr;
      if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info)) {
        refused = "n\xC6o \x82 um arquivo comum";
      } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        refused = "um link: n\xC6o \x82 seguido";
      } else if (info.nNumberOfLinks > 1) {
        refused = "tem outros nomes (links f\xA1sicos)";
      }
      if (refused == nullptr) return LockTry::kTaken;
      ::CloseHandle(handle);
      handle = INVALID_HANDLE_VALUE;
      problem = full_name(path) + ": " + refused;
      return LockTry::kFailed;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return LockTry::kHeld;
    problem = system_error(full_name(path), static_cast<int>(error));
    return LockTry::kFailed;
  });
  if (result == LockTry::kHeld) problem = kHeldByAnotherRun;
  if (result != LockTry::kTaken) return false;
  lock_ = reinterpret_cast<std::intptr_t>(handle);
  return true;
}

}  // namespace tamiro
