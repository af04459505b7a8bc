#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
  // O_NOFOLLOW: a link under the name is refused (ELOOP), and nothing is
  // created at its target. O_NONBLOCK: a FIFO is refused below, not waited
  // on. The lock is a regular file with one name: a hard link to another
  // file is not locked (nor kept open) in its place.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int error = errno;
    problem = system_error(full_name(path), error);
    if (error == ELOOP) problem += " (um link simb\xA2lico: n\xC6o \x82 seguido)";
    return false;
  }
  struct stat st {};
  const char* refused = nullptr;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    refused = "n\xC6o \x82 um arquivo comum (FIFO, dispositivo ou pasta)";
  } else if (st.st_nlink > 1) {
    refused = "tem outros nomes (links f\xA1sicos)";
  }
  if (refused != nullptr) {
    ::close(fd);
    problem = full_name(path) + ": " + refused;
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
