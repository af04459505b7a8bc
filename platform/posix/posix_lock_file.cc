#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/host_error.h"
#include "platform/host/host_lock_file.h"

namespace tamiro {

HostLockFile::~HostLockFile() {
  if (lock_ >= 0) ::close(static_cast<int>(lock_));
}

bool HostLockFile::take(const std::filesystem::path& path, unsigned wait_ms, std::string& problem) {
  if (lock_ >= 0) return true;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    problem = system_error(full_name(path), errno);
    return false;
  }
  const LockTry result = retry_while_held(wait_ms, [&] {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockTry::kTaken;
    if (errno == EWOULDBLOCK || errno == EINTR) return LockTry::kHeld;
    problem = system_error(full_name(path) + " (flock)", errno);
    return LockTry::kFailed;
  });
  if (result != LockTry::kTaken) {
    if (result == LockTry::kHeld) problem = kHeldByAnotherRun;
    ::close(fd);
    return false;
  }
  lock_ = fd;
  return true;
}

}  // namespace tamiro
