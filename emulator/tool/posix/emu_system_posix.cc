// torvi-emu's system parts on Linux (emulator/tool/emu_system.h).
#include "emulator/tool/emu_system.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tamiro::emulator {

bool serves_pseudo_terminals() { return true; }

bool stop_requested(int stop_fd) {
  if (stop_fd < 0) return false;
  pollfd stop = {stop_fd, POLLIN, 0};
  return ::poll(&stop, 1, 0) > 0 && (stop.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void wait_for_stop(int stop_fd) {
  if (stop_fd < 0) return;
  pollfd stop = {stop_fd, POLLIN, 0};
  while (::poll(&stop, 1, -1) < 0 && errno == EINTR) {
  }
}

std::optional<std::string> read_user_file(const std::string& path, std::size_t limit,
                                          std::string& problem) {
  // O_NONBLOCK: the open of a FIFO does not wait for a writer; it is then
  // refused with every other file that is not a regular one.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    problem = std::strerror(errno);
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    problem = "is not a regular file (a FIFO, a device or a directory), and is not read";
    ::close(fd);
    return std::nullopt;
  }
  std::string text(limit + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      problem = std::strerror(errno);
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  return text;
}

}  // namespace tamiro::emulator
