// The live view's system parts on Linux (emulator/web/view_system.h): an
// eventfd wakes the watcher, inotify tells it of changes in the files'
// directories, getrandom gives the token.
#include "emulator/web/view_system.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace tamiro::emulator {

bool system_random(unsigned char* out, std::size_t size) {
  std::size_t got = 0;
  // getrandom may give fewer bytes than asked for, so each turn goes on where the last one ended.
  // A signal that comes before any byte costs just another turn.
  while (got < size) {
    ssize_t n = getrandom(out + got, size - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

void set_listening_options(socket_t sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Reads errno, so it must be called before another system call overwrites the reason.
std::string last_socket_error() { return std::strerror(errno); }

bool socket_ready(socket_t sock, bool for_writing, int timeout_ms) {
  for (;;) {
    pollfd p = {sock, static_cast<short>(for_writing ? POLLOUT : POLLIN), 0};
    // poll also reports POLLERR and POLLHUP, which nobody has to ask for, so a broken connection
    // counts as ready.
    const int n = ::poll(&p, 1, timeout_ms);
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

long receive_bytes(socket_t sock, char* into, std::size_t size) {
  ssize_t n;
  do {
    // A result of 0 means that the peer has closed its side; a negative one leaves the reason in
    // errno.
    n = ::recv(sock, into, size, 0);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

long send_bytes(socket_t sock, const char* bytes, std::size_t size) {
  ssize_t n;
  do {
    // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a signal that would end
    // the process. Fewer bytes than asked may go out, so the caller has to look at the count.
    n = ::send(sock, bytes, size, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

// The descriptor stays open after this and still needs close_socket().
void shut_down_socket(socket_t sock) { ::shutdown(sock, SHUT_RDWR); }

void close_socket(socket_t sock) { ::close(sock); }

class FileWatch::Impl {
 public:
  explicit Impl(const std::vector<std::filesystem::path>& files) {
    for (const auto& file : files) {
      // inotify gives names relative to the watched directory, so the bare file name is what
      // drain() can compare.
      names_.push_back(file.filename().string());
    }
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) problem_ = std::string("cannot make an eventfd: ") + std::strerror(errno);
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Not a failure of the watch: without inotify, wait() still ends on a poke or on time, and
    // usable() looks at the eventfd alone.
    if (inotify_ < 0) return;
    constexpr std::uint32_t kMask =
        IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM;
    bool watched = false;
    for (const auto& file : files) {
      // The directory is watched rather than the file, since a watch on a file stays with the old
      // inode when another file is renamed into its place. A bare file name has an empty parent,
      // which stands for the current directory.
      std::filesystem::path dir = file.parent_path().empty() ? "." : file.parent_path();
      // One directory that can be watched is enough for notices() to be true. Adding the same
      // directory twice gives the same watch again, not double events.
      watched |= inotify_add_watch(inotify_, dir.c_str(), kMask) >= 0;
    }
    if (!watched) {
      ::close(inotify_);
      inotify_ = -1;
    }
  }

  ~Impl() {
    if (inotify_ >= 0) ::close(inotify_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
  }

  bool usable(std::string& problem) const {
    problem = problem_;
    return wake_fd_ >= 0;
  }
  bool notices() const { return inotify_ >= 0; }

  void poke() {
    // An eventfd takes exactly eight bytes and adds them to its counter, so several pokes before a
    // wait merge into one.
    std::uint64_t one = 1;
    if (wake_fd_ >= 0 && ::write(wake_fd_, &one, sizeof one) < 0) {
      // Already poked: the counter is there to be read.
    }
  }

  Woke wait(int ms, int quiet_ms, int most_ms) {
    pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {inotify_, POLLIN, 0}};
    // Without inotify just the first entry is polled. A poll broken off by a signal ends as
    // kOther.
    int n = ::poll(fds, inotify_ >= 0 ? 2 : 1, ms);
    if (n <= 0) return n == 0 ? Woke::kTimeOut : Woke::kOther;
    bool poked = false;
    if ((fds[0].revents & POLLIN) != 0) {
      std::uint64_t count;
      // Reading sets the counter back to zero, which uses up every poke made so far.
      poked = ::read(wake_fd_, &count, sizeof count) == sizeof count;
    }
    // A change wins over a poke that came with it: the result is kChanged, although the poke has
    // been used up as well.
    if (inotify_ >= 0 && (fds[1].revents & POLLIN) != 0 && drain()) {
      // With quiet_ms 50 and most_ms 1000, the wait ends after 50 ms without an event, or at the
      // first look at the clock once 1000 ms have gone by. Events of other files in the
      // directories prolong the burst too.
      auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(most_ms);
      pollfd more = {inotify_, POLLIN, 0};
      while (std::chrono::steady_clock::now() < until && ::poll(&more, 1, quiet_ms) > 0) drain();
      return Woke::kChanged;
    }
    return poked ? Woke::kPoked : Woke::kOther;
  }

 private:
  // True when an event names one of the files (or some were lost).
  bool drain() {
    // The events are read in place, so the buffer needs their alignment; it has room for an event
    // with the longest file name.
    alignas(inotify_event) char buffer[4096];
    bool ours = false;
    for (;;) {
      // The descriptor does not block, so the loop ends when the queue is empty. Events left
      // behind would make the next poll return at once.
      ssize_t n = ::read(inotify_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        auto* e = reinterpret_cast<inotify_event*>(buffer + at);
        std::string name = e->len > 0 ? std::string(e->name) : std::string();
        // An overflow event carries no name, and what was lost may have concerned one of the
        // files.
        if ((e->mask & IN_Q_OVERFLOW) != 0) ours = true;
        for (const std::string& file : names_) {
          // The database's write-ahead log counts as the database.
          if (name == file || name == file + "-wal") ours = true;
        }
        // Events vary in length: len counts the name with its padding of null bytes, and is 0 when
        // there is no name.
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return ours;
  }

  std::vector<std::string> names_;
  int wake_fd_ = -1;
  int inotify_ = -1;
  std::string problem_;
};

FileWatch::FileWatch(const std::vector<std::filesystem::path>& files)
    : impl_(std::make_unique<Impl>(files)) {}
FileWatch::~FileWatch() = default;
bool FileWatch::usable(std::string& problem) const { return impl_->usable(problem); }
bool FileWatch::notices() const { return impl_->notices(); }
void FileWatch::poke() { impl_->poke(); }
FileWatch::Woke FileWatch::wait(int ms, int quiet_ms, int most_ms) {
  return impl_->wait(ms, quiet_ms, most_ms);
}

ReadOnlyFile::~ReadOnlyFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool ReadOnlyFile::open(const std::filesystem::path& path) {
  // As the printer's own files: a link is not followed and a FIFO not
  // waited on (O_NONBLOCK), and only a regular file with one name is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // fstat asks about the descriptor, not the path, so the checks hold for the very file that is
  // read later, even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
    ::close(fd);
    return false;
  }
  // Set once the checks have passed, so after a failed first open read_at() gives 0.
  handle_ = fd;
  identity_ = static_cast<std::uint64_t>(st.st_ino);
  size_ = static_cast<std::uint64_t>(st.st_size);
  return true;
}

std::size_t ReadOnlyFile::read_at(std::uint64_t offset, char* into, std::size_t size) const {
  if (handle_ < 0) return 0;
  // pread leaves the file position alone, so each read depends on its own offset.
  ssize_t n = ::pread(static_cast<int>(handle_), into, size, static_cast<off_t>(offset));
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::uint64_t file_identity(const std::filesystem::path& path) {
  struct stat st {};
  // Follows a link, unlike open(), and gives the inode number just as identity() does.
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
}

}  // namespace tamiro::emulator
