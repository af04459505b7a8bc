#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/host/host_error.h"
#include "platform/host/host_log_file.h"

namespace tamiro {
std::unique_ptr<HostLogFile> HostLogFile::open(const std::filesystem::path& path,
                                               std::string& problem) {
  // O_NOFOLLOW: a link under the name fails with ELOOP, and O_CREAT then
  // creates nothing at its target. O_NONBLOCK: a FIFO is refused below
  // rather than waited on.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                  0644);
  if (fd < 0) {
    const int error = errno;
    problem = system_error(full_name(path), error);
    if (error == ELOOP) problem += " (a link: name the file it stands for)";
    return nullptr;
  }
  struct stat st;
  int refused = 0;
  if (::fstat(fd, &st) != 0) {
    refused = errno;
  } else if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode)) {
    refused = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  if (refused != 0) {
    ::close(fd);
    problem = system_error(full_name(path), refused);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::unique_ptr<HostLogFile>(new HostLogFile(path, fd));
}

HostLogFile::~HostLogFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool HostLogFile::append(std::string_view bytes) {
  const int fd = static_cast<int>(handle_);
  // One write(2): with O_APPEND the system places it at the end whole. A
  // short write (a full disk, a signal) goes on with the rest, which is
  // then the only way a line can be torn.
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool HostLogFile::rotate(std::uint64_t max_bytes, const std::filesystem::path& rotated) {
  const int fd = static_cast<int>(handle_);
  struct stat mine;
  if (::fstat(fd, &mine) != 0 || !S_ISREG(mine.st_mode) ||
      static_cast<std::uint64_t>(mine.st_size) <= max_bytes) {
    return false;
  }
  // Held until the descriptor is closed or unlocked: every process that
  // rotates this file takes the same lock, on the same file.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  // Under the lock, the name must still be this file: another process may
  // have renamed it already, and a fresh file may stand under the name.
  struct stat named;
  bool renamed = false;
  if (::lstat(path_.c_str(), &named) == 0 && named.st_dev == mine.st_dev &&
      named.st_ino == mine.st_ino) {
    renamed = std::rename(path_.c_str(), rotated.c_str()) == 0;
  }
  ::flock(fd, LOCK_UN);
  return renamed;
}

}  // namespace tamiro
