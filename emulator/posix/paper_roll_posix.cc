#include "emulator/paper_roll.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tamiro::emulator {

namespace {

std::string system_reason(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool PaperRoll::print(const Printout& printout, std::string& problem) const {
  if (printout.empty()) return true;
  const std::string text = roll_text(printout);
  // O_NOFOLLOW: a link planted under the roll's name is refused, and its
  // target (dangling or not) is neither created nor written.
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    problem = system_reason("cannot open the paper roll", path_);
    return false;
  }
  bool written = write_all(fd, text);
  if (!written) problem = system_reason("cannot write the paper roll", path_);
  ::close(fd);
  return written;
}

std::optional<std::string> PaperRoll::read() const {
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::string();
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

bool PaperRoll::clear(std::string& problem) const {
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    problem = system_reason("cannot empty the paper roll", path_);
    return false;
  }
  ::close(fd);
  return true;
}

}  // namespace tamiro::emulator
