// An exclusive lock of one run on a resource of the host, held through a
// lock file (flock).
//
// take() opens the file (creating it; a link in its place is refused) and
// waits a bounded time for the lock, retrying every 20 ms. The lock is held
// until the object is destroyed, or until the process ends, however it
// ends: a killed run never leaves it taken. (On Windows the lock is the
// file opened without sharing: platform/win32/win32_lock_file.cc.)
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tamiro {

class HostLockFile {
 public:
  HostLockFile() = default;
  ~HostLockFile();
  HostLockFile(const HostLockFile&) = delete;
  HostLockFile& operator=(const HostLockFile&) = delete;

  // False when the lock was not had within `wait_ms`: `problem` is then
  // "held by another run", or the call and the system's reason.
  bool take(const std::filesystem::path& path, unsigned wait_ms, std::string& problem);

 private:
  std::intptr_t lock_ = -1;  // the descriptor, or on Windows the handle
};

}  // namespace tamiro
