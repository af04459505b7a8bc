#include <windows.h>

#include <cstdint>

#include "platform/host/host_lock_file.h"
#include "platform/win32/win32_error.h"

namespace tamiro {
namespace {

// Between two tries at a lock that another run holds.
constexpr DWORD kLockRetryMs = 20;

}  // namespace

HostLockFile::~HostLockFile() {
  if (lock_ >= 0) ::CloseHandle(reinterpret_cast<HANDLE>(lock_));
}

// The lock is the file opened without sharing: a second opener gets a
// sharing violation until the first handle is closed, also when its
// process is killed.
bool HostLockFile::take(const std::filesystem::path& path, unsigned wait_ms,
                        std::string& problem) {
  if (lock_ >= 0) return true;
  const ULONGLONG deadline = ::GetTickCount64() + wait_ms;
  for (;;) {
    HANDLE handle = ::CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      lock_ = reinterpret_cast<std::intptr_t>(handle);
      return true;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) {
      problem = windows_error("open " + path.string(), error);
      return false;
    }
    if (::GetTickCount64() >= deadline) {
      problem = "held by another run";
      return false;
    }
    ::Sleep(kLockRetryMs);
  }
}

}  // namespace tamiro
