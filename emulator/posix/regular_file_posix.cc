// RegularFile (emulator/regular_file.h) on Linux: opened with O_NONBLOCK, so
// that a FIFO with no writer or a device does not hold the open up, then
// refused unless fstat says it is a regular file; reads go back to blocking
// (a regular file never waits).
#include "emulator/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/host_error.h"

namespace tamiro::emulator {

std::unique_ptr<RegularFile> RegularFile::open(const std::filesystem::path& path,
                                               std::string& problem) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    problem = system_error("cannot open " + path.string(), errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    problem = system_error("cannot look at " + path.string(), errno);
    ::close(fd);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    problem = path.string() + " is not a regular file (a FIFO, a device or a directory): not read";
    ::close(fd);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::unique_ptr<RegularFile>(new RegularFile(fd, static_cast<std::uint64_t>(st.st_size)));
}

RegularFile::~RegularFile() { ::close(static_cast<int>(handle_)); }

std::int64_t RegularFile::read(char* bytes, std::size_t count) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), bytes, count);
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

}  // namespace tamiro::emulator
