#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <system_error>

#include "platform/host/host_error.h"
#include "platform/host/host_files.h"
#include "platform/host/replacement_temporary.h"
#include "platform/host/stdio_file.h"
#include "util/text.h"

namespace tamiro {
namespace {

// Only regular files are files here: a directory, a FIFO (whose open would
// wait for a writer forever) or a device is refused with errno set. A file
// appended to (the trace) may also be a character device such as
// /dev/stderr.
bool refuse_unless_regular(int fd, bool device_allowed = false) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return true;
  if (S_ISREG(st.st_mode) || (device_allowed && S_ISCHR(st.st_mode))) return false;
  errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  return true;
}

// A file opened without blocking, once checked: closed (errno kept) and -1
// when `refused`, else made blocking again for its stream.
int blocking_unless(int fd, bool refused) {
  if (refused) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Opens an existing file for reading, writing or appending. The open does
// not block (a FIFO is refused, not waited on); the stream then blocks as
// usual.
int open_existing(const std::filesystem::path& path, FileMode mode) {
  int flags = O_RDONLY;
  if (mode == FileMode::kReadWrite) flags = O_RDWR;
  if (mode == FileMode::kAppend) flags = O_WRONLY | O_APPEND | O_CREAT;
  int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  return blocking_unless(fd, refuse_unless_regular(fd, mode == FileMode::kAppend));
}

// Creates a file anew without following a link planted under its name: the
// old entry goes first, then the file is created exclusively. Where the old
// entry cannot be removed (a directory the run may not write), the file is
// emptied in place, still refusing a link or anything but a regular file.
int create_anew(const std::filesystem::path& path) {
  // A device or a directory under the name is left where it is and refused
  // (a run as root must never remove a device node); a file, a link, a FIFO
  // or a socket makes way for the new file.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 &&
      (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISDIR(st.st_mode))) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  ::unlink(path.c_str());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0 || errno != EEXIST) return fd;
  fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  return blocking_unless(fd, refuse_unless_regular(fd) || ::ftruncate(fd, 0) != 0);
}

// Removes the temporaries that earlier replacements of `target` left behind
// when their run was killed (platform/host/replacement_temporary.h): stale,
// and no longer locked by a writer.
void remove_stale_temporaries(const std::filesystem::path& directory,
                              const std::filesystem::path& target) {
  const std::string prefix = temporary_prefix(target.filename());
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return;
  // readdir: only the names of the pattern cost more than a comparison.
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name.substr(0, prefix.size()) != prefix) continue;
    const std::filesystem::path path = directory / std::string(name);
    if (!stale_temporary(path, target.filename())) continue;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
    ::close(fd);
  }
  ::closedir(dir);
}

}  // namespace

HostFiles::HostFiles(std::filesystem::path root) : root_(std::move(root)) {}

void HostFiles::fail(std::string_view what, int error_number) {
  last_error_ = system_error(what, error_number);
  ++failures_;
}

std::vector<std::string>& HostFiles::listing(const std::filesystem::path& directory) const {
  namespace fs = std::filesystem;
  auto [it, fresh] = listings_.try_emplace(directory.string());
  if (fresh) {
    ++scans_;
    // With an empty root a relative name starts in the working directory.
    // readdir, not a directory_iterator: a directory of the point-of-sale
    // application may hold tens of thousands of files, and the iterator
    // builds a path for each.
    const fs::path where = directory.empty() ? fs::path(".") : directory;
    if (DIR* dir = ::opendir(where.c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") it->second.emplace_back(name);
      }
      ::closedir(dir);
    }
  }
  return it->second;
}

void HostFiles::note_created(const std::filesystem::path& path) {
  auto it = listings_.find(path.parent_path().string());
  if (it == listings_.end()) return;
  std::string name = path.filename().string();
  if (std::find(it->second.begin(), it->second.end(), name) == it->second.end()) {
    it->second.push_back(std::move(name));
  }
}

void HostFiles::note_removed(const std::filesystem::path& path) {
  auto it = listings_.find(path.parent_path().string());
  if (it == listings_.end()) return;
  std::erase(it->second, path.filename().string());
}

bool HostFiles::allowed(FileOperation operation, const std::filesystem::path& path) const {
  if (!hook_) return true;
  int error = hook_(operation, path);
  if (error == 0) return true;
  errno = error;
  return false;
}

std::filesystem::path HostFiles::resolve(std::string_view name) const {
  namespace fs = std::filesystem;
  fs::path path;
  std::size_t i = 0;
  if (!name.empty() && (name[0] == '\\' || name[0] == '/')) {
    path = "/";
  } else {
    path = root_;
  }
  bool exists_so_far = true;
  while (i <= name.size()) {
    std::size_t end = name.find_first_of("\\/", i);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(i, end - i);
    i = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      path /= "..";
      continue;
    }
    std::string chosen(part);
    if (exists_so_far) {
      std::error_code ec;
      // The exact spelling first: it is what the program meant. Then upper
      // case, as DOS keeps names; a scan only when neither is there.
      const std::string upper_case = ascii_upper(part);
      if (fs::exists(path / chosen, ec)) {
      } else if (upper_case != chosen && fs::exists(path / upper_case, ec)) {
        chosen = upper_case;
      } else {
        const std::vector<std::string>& names = listing(path);
        auto match = std::find_if(names.begin(), names.end(), [&](const std::string& entry) {
          return equal_ignoring_ascii_case(entry, part);
        });
        if (match != names.end()) {
          chosen = *match;
        } else {
          exists_so_far = false;
        }
      }
    }
    path /= chosen;
  }
  return path;
}

std::unique_ptr<File> HostFiles::open_file(std::string_view name, FileMode mode) {
  bool text = false;
  const char* how = stdio_mode(mode, text);
  std::filesystem::path path = resolve(name);
  int fd = !allowed(FileOperation::kOpen, path) ? -1
           : mode == FileMode::kWrite           ? create_anew(path)
                                                : open_existing(path, mode);
  if (fd < 0) {
    fail(full_name(path), errno);
    return nullptr;
  }
  std::FILE* stream = ::fdopen(fd, how);
  if (stream == nullptr) {
    int saved = errno;
    ::close(fd);
    fail(full_name(path), saved);
    return nullptr;
  }
  if (mode == FileMode::kWrite || mode == FileMode::kAppend) note_created(path);
  StdioFile::Check check;
  if (hook_) {
    check = [this, path](FileOperation operation) { return allowed(operation, path); };
  }
  // A failed write or close of the file is this object's last failure too.
  return std::make_unique<StdioFile>(
      stream, text, [this, name = full_name(path)](int error) { fail(name, error); },
      std::move(check));
}

std::unique_ptr<File> HostFiles::open_own_file(std::string_view name) {
  const std::filesystem::path path = resolve(name);
  int fd = -1;
  if (allowed(FileOperation::kOpen, path)) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  }
  if (fd >= 0) {
    struct stat st;
    bool refused = refuse_unless_regular(fd);
    if (!refused && (::fstat(fd, &st) != 0 || st.st_nlink > 1)) {
      // Another name for the same file: written here, it would change there.
      errno = EMLINK;
      refused = true;
    }
    fd = blocking_unless(fd, refused);
  }
  if (fd < 0) {
    fail(full_name(path), errno);
    return nullptr;
  }
  std::FILE* stream = ::fdopen(fd, "r+b");
  if (stream == nullptr) {
    int saved = errno;
    ::close(fd);
    fail(full_name(path), saved);
    return nullptr;
  }
  note_created(path);
  return std::make_unique<StdioFile>(
      stream, false, [this, name = full_name(path)](int error) { fail(name, error); });
}

bool HostFiles::remove_file(std::string_view name) {
  std::filesystem::path path = resolve(name);
  if (!allowed(FileOperation::kRemove, path) || ::unlink(path.c_str()) != 0) {
    fail(full_name(path), errno);
    return false;
  }
  note_removed(path);
  return true;
}

bool HostFiles::rename_file(std::string_view from, std::string_view to) {
  std::filesystem::path source = resolve(from);
  std::filesystem::path target = resolve(to);
  if (!allowed(FileOperation::kRename, target) ||
      std::rename(source.c_str(), target.c_str()) != 0) {
    fail(full_name(source) + " -> " + full_name(target), errno);
    return false;
  }
  note_removed(source);
  note_created(target);
  return true;
}

bool HostFiles::file_exists(std::string_view name) {
  struct stat st;
  return ::stat(resolve(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool HostFiles::replace_file(std::string_view name, std::string_view content) {
  namespace fs = std::filesystem;
  fs::path path = resolve(name);
  std::error_code ec;
  fs::path target = fs::is_symlink(path, ec) ? fs::canonical(path, ec) : path;
  if (ec) {
    fail(full_name(path), ec.value());
    return false;
  }
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) {
    fail(full_name(target), errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    fail(full_name(target), S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    return false;
  }
  fs::path directory = target.parent_path();
  if (directory.empty()) directory = ".";
  std::string temp = (directory / ("." + target.filename().string() + ".XXXXXX")).string();
  remove_stale_temporaries(directory, target);
  int fd = allowed(FileOperation::kOpen, temp) ? ::mkostemp(temp.data(), O_CLOEXEC) : -1;
  if (fd < 0) {
    fail(full_name(target) + " (arquivo tempor\xA0rio em " + full_name(directory) + ")", errno);
    return false;
  }
  // Held until the rename: another run's clean-up leaves a live one alone.
  ::flock(fd, LOCK_EX | LOCK_NB);
  auto give_up = [&](std::string_view what) {
    int saved = errno;
    ::close(fd);
    if (allowed(FileOperation::kRemove, temp)) ::unlink(temp.c_str());
    fail(full_name(target) + " (" + std::string(what) + " " + temp + ")", saved);
    return false;
  };
  std::size_t done = 0;
  if (!content.empty() && !allowed(FileOperation::kWrite, temp)) {
    int saved = errno;
    ssize_t partial = ::write(fd, content.data(), content.size() / 2);
    (void)partial;
    errno = saved;
    return give_up("write");
  }
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return give_up("write");
    }
    if (n == 0) {
      errno = ENOSPC;
      return give_up("write");
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd, st.st_mode & 07777) != 0) return give_up("chmod");
  if (::fchown(fd, st.st_uid, st.st_gid) != 0 && errno != EPERM) return give_up("chown");
  if (!allowed(FileOperation::kSync, temp) || ::fsync(fd) != 0) return give_up("fsync");
  if (::close(fd) != 0) {
    int saved = errno;
    ::unlink(temp.c_str());
    fail(full_name(target) + " (close " + temp + ")", saved);
    return false;
  }
  if (!allowed(FileOperation::kRename, target) || ::rename(temp.c_str(), target.c_str()) != 0) {
    int saved = errno;
    if (allowed(FileOperation::kRemove, temp)) ::unlink(temp.c_str());
    fail(full_name(target) + " (rename " + temp + ")", saved);
    return false;
  }
  int dir_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return true;
}

}  // namespace tamiro

namespace tamiro {

std::string host_text_to_utf8(std::string_view text) { return std::string(text); }

std::string host_path_to_utf8(const std::filesystem::path& path) { return path.string(); }

}  // namespace tamiro
