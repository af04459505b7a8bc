#include "platform/host/host_lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/host/host_clock.h"
#include "platform/host/host_error.h"

namespace tamiro {
namespace {

// Between two tries at a lock that another run holds.
constexpr std::uint64_t kLockRetryNs = 20'000'000;

}  // namespace

HostLockFile::~HostLockFile() {
  if (lock_ >= 0) ::close(static_cast<int>(lock_));
}

bool HostLockFile::take(const std::filesystem::path& path, unsigned wait_ms, std::string& problem) {
  if (lock_ >= 0) return true;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    problem = posix_error("open " + path.string(), errno);
    return false;
  }
  const std::uint64_t deadline =
      monotonic_now_ns() + static_cast<std::uint64_t>(wait_ms) * 1'000'000u;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      problem = posix_error("flock " + path.string(), errno);
      ::close(fd);
      return false;
    }
    if (monotonic_now_ns() >= deadline) {
      problem = "held by another run";
      ::close(fd);
      return false;
    }
    std::uint64_t next = monotonic_now_ns() + kLockRetryNs;
    sleep_until_ns(next < deadline ? next : deadline);
  }
  lock_ = fd;
  return true;
}

}  // namespace tamiro
