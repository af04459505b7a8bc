// The paper roll (emulator/paper_roll.h) on POSIX systems: every open is
// O_NOFOLLOW (a link planted under the roll's name is refused, and its
// target, dangling or not, is neither created nor written) and O_NONBLOCK
// (a FIFO is refused at once, with or without a reader), and the file
// opened must be a regular file with one name (fstat), else nothing is
// read, written or emptied.
#include "emulator/paper_roll.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "emulator/plain_file.h"

namespace tamiro::emulator {

namespace {

std::string roll_reason(const std::string& what, const std::filesystem::path& path,
                        const std::string& why) {
  return what + " " + path.string() + ": " + why;
}

// Opens the roll with `flags` as a plain file: its descriptor, or -1 with
// the reason in `why`.
int open_plain(const std::filesystem::path& path, int flags, std::string& why) {
  int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    // A link is ELOOP; a FIFO without a reader, opened for writing, ENXIO.
    why = errno == ELOOP ? kIsLink : errno == ENXIO ? kNotRegular : std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = kNotRegular;
  } else if (st.st_nlink > 1) {
    why = kHasOtherNames;
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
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

bool PaperRoll::print(const Printout& printout, std::string& problem,
                      std::uint64_t* size_before) const {
  if (printout.empty()) return true;
  const std::string text = roll_text(printout);
  std::string why;
  int fd = open_plain(path_, O_WRONLY | O_CREAT | O_APPEND, why);
  if (fd < 0) {
    problem = roll_reason("cannot open the paper roll", path_, why);
    return false;
  }
  struct stat st {};
  const off_t before = ::fstat(fd, &st) == 0 ? st.st_size : 0;
  if (size_before != nullptr) *size_before = static_cast<std::uint64_t>(before);
  bool written = write_all(fd, text);
  if (!written) {
    problem = roll_reason("cannot write the paper roll", path_, std::strerror(errno));
    // A part of the lines (a full disk) is taken back.
    if (::ftruncate(fd, before) != 0) {
      // The roll then keeps a torn line; the command is refused all the same.
    }
  }
  ::close(fd);
  return written;
}

void PaperRoll::cut_back(std::uint64_t size) const {
  std::string why;
  int fd = open_plain(path_, O_WRONLY, why);
  if (fd < 0) return;
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    // The lines stay on the roll; nothing more can be done about them.
  }
  ::close(fd);
}

std::optional<std::string> PaperRoll::read(std::string* problem) const {
  std::string why;
  int fd = open_plain(path_, O_RDONLY, why);
  if (fd < 0) {
    if (errno == ENOENT) return std::string();
    if (problem != nullptr) *problem = roll_reason("cannot read the paper roll", path_, why);
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (problem != nullptr) {
        *problem = roll_reason("cannot read the paper roll", path_, std::strerror(errno));
      }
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
  // Emptied only once checked: O_TRUNC at the open would empty a file
  // of other names before the check.
  std::string why;
  int fd = open_plain(path_, O_WRONLY | O_CREAT, why);
  if (fd >= 0 && ::ftruncate(fd, 0) != 0) {
    why = std::strerror(errno);
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    problem = roll_reason("cannot empty the paper roll", path_, why);
    return false;
  }
  ::close(fd);
  return true;
}

}  // namespace tamiro::emulator
