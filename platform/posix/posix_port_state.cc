// The state folder of the user on Linux: $XDG_STATE_HOME/tamiro, else
// $HOME/.local/state/tamiro; the second place $TMPDIR/tamiro-<uid> or
// /tmp/tamiro-<uid> (platform/host/host_port_state.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>

#include "platform/host/host_error.h"
#include "platform/host/host_port_state.h"
#include "platform/host/stdio_file.h"

namespace tamiro {
namespace {

namespace fs = std::filesystem;

// The user's state directory, empty when the environment names none. A
// relative XDG_STATE_HOME is ignored, as the XDG base directory rules say.
fs::path state_home() {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return fs::path(home) / ".local" / "state";
  return {};
}

// The second place's folder: the user's own in the temporary directory.
fs::path second_folder() {
  const char* tmp = std::getenv("TMPDIR");
  const fs::path base = tmp != nullptr && tmp[0] == '/' ? fs::path(tmp) : fs::path("/tmp");
  return base / ("tamiro-" + std::to_string(::geteuid()));
}

// Makes every missing directory of `path`, mode 0700, as mkdir -p does.
// False (errno set) when one cannot be made.
bool make_directories(const fs::path& path) {
  fs::path so_far;
  for (const fs::path& part : path) {
    so_far /= part;
    if (::mkdir(so_far.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Closes `fd` keeping errno; returns -1.
int close_keeping_errno(int fd) {
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return -1;
}

// Opens `directory` itself: -1 (errno set) when it is a link or not the
// user's, or (`private_only`) when others may enter it.
int open_own_directory(const fs::path& directory, bool private_only) {
  const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return -1;
  struct stat st;
  if (::fstat(dir, &st) != 0) return close_keeping_errno(dir);
  if (st.st_uid != ::geteuid() || (private_only && (st.st_mode & 077) != 0)) {
    errno = EPERM;
    return close_keeping_errno(dir);
  }
  return dir;
}

// Opens `name` in `directory` for reading and writing, made with mode 0600
// when missing: -1 (errno set) when the directory is a link, not the
// user's, or the file is a link or anything but a regular file.
int open_in_own_directory(const fs::path& directory, const char* name, bool private_only) {
  const int dir = open_own_directory(directory, private_only);
  if (dir < 0) return -1;
  struct stat st;
  // Without blocking: a FIFO planted under the name is refused, not waited on.
  const int fd = ::openat(dir, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  close_keeping_errno(dir);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0) return close_keeping_errno(fd);
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return close_keeping_errno(fd);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

std::string port_state_key(const std::string& device) {
  const fs::path path(device);
  if (device.empty() || path.is_absolute()) return device;
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  return ec ? device : absolute.lexically_normal().string();
}

namespace {

std::unique_ptr<File> open_state_in(const fs::path& directory, std::string_view name,
                                    bool private_only, std::string& problem) {
  const std::string file_name(name);
  const int fd = open_in_own_directory(directory, file_name.c_str(), private_only);
  if (fd < 0) {
    problem = system_error(full_name(directory / file_name), errno);
    return nullptr;
  }
  std::FILE* stream = ::fdopen(fd, "r+b");
  if (stream == nullptr) {
    problem = system_error(full_name(directory / file_name), errno);
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<StdioFile>(stream, false);
}

}  // namespace

std::unique_ptr<File> open_user_state(std::string_view name, std::string& problem) {
  const fs::path home = state_home();
  if (home.empty()) {
    problem = "XDG_STATE_HOME, HOME: " + system_reason(ENOENT);
    return nullptr;
  }
  const fs::path directory = home / "tamiro";
  if (!make_directories(directory)) {
    problem = system_error(full_name(directory), errno);
    return nullptr;
  }
  return open_state_in(directory, name, false, problem);
}

std::unique_ptr<File> open_second_state(std::string_view name, std::string& problem) {
  const fs::path directory = second_folder();
  // Only the last part is made: the temporary directory is the system's.
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    problem = system_error(full_name(directory), errno);
    return nullptr;
  }
  return open_state_in(directory, name, true, problem);
}

namespace {

// The two places of a line's state file, in order (the first empty
// without a state home).
std::array<fs::path, 2> state_folders() {
  const fs::path home = state_home();
  return {home.empty() ? fs::path() : home / "tamiro", second_folder()};
}

}  // namespace

void clear_state_warning(std::string_view name) {
  const std::string mark = std::string(name) + ".off";
  const std::array<fs::path, 2> folders = state_folders();
  for (std::size_t i = 0; i < std::size(folders); ++i) {
    if (folders[i].empty()) continue;
    const int dir = open_own_directory(folders[i], i == 1);
    if (dir < 0) continue;
    ::unlinkat(dir, mark.c_str(), 0);
    ::close(dir);
  }
}

bool mark_state_warning(std::string_view name) {
  const std::string mark = std::string(name) + ".off";
  const std::array<fs::path, 2> folders = state_folders();
  for (std::size_t i = 0; i < std::size(folders); ++i) {
    if (folders[i].empty()) continue;
    const int dir = open_own_directory(folders[i], i == 1);
    if (dir < 0) continue;
    const int fd =
        ::openat(dir, mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const int error = errno;
    ::close(dir);
    if (fd >= 0) {
      ::close(fd);
      return false;
    }
    if (error == EEXIST) return true;
  }
  return false;
}

}  // namespace tamiro
