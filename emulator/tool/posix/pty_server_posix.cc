#include "emulator/tool/pty_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "emulator/text_format.h"
#include "platform/host/host_clock.h"
#include "platform/host/host_error.h"
#include "wire/protocol.h"
#include "wire/trace_line.h"

namespace tamiro::emulator {

namespace {

// "what: reason" for the errno the failed call left.
std::string system_reason(const std::string& what) { return system_error(what, errno); }

// A server that stopped between another's open and lock of the lock file
// has removed the file that was locked; the taker then opens it again.
constexpr int kLockTries = 8;

bool same_file(int fd, const std::filesystem::path& path) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// The process id a live server wrote into its lock file ("" when none).
std::string holder_of(int fd) {
  char text[24] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  std::string pid;
  for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) pid += text[i];
  return pid;
}

// Takes the lock file `lock` for the link `link`: its descriptor, or -1
// with `problem` (and `in_use` when a live server holds it).
int take_link_lock(const std::filesystem::path& lock, const std::filesystem::path& link,
                   std::string& problem, bool& in_use) {
  for (int attempt = 0; attempt < kLockTries; ++attempt) {
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      problem = system_reason("cannot open the lock file " + lock.string());
      return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      if (error == EWOULDBLOCK) {
        const std::string pid = holder_of(fd);
        in_use = true;
        problem = link.string() + " is the link of a live server (" +
                  (pid.empty() ? std::string() : "process " + pid + ", ") + "lock file " +
                  lock.string() +
                  "); not taking it: stop that server first, or give another --link";
      } else {
        problem = system_error("cannot lock " + lock.string(), error);
      }
      ::close(fd);
      return -1;
    }
    if (same_file(fd, lock)) {
      const std::string pid = std::to_string(::getpid()) + "\n";
      if (::ftruncate(fd, 0) != 0 ||
          ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        // The lock holds without the process id; only the message lacks it.
      }
      return fd;
    }
    ::close(fd);
  }
  problem = "cannot lock " + lock.string() + ": it keeps being replaced";
  return -1;
}

}  // namespace

std::unique_ptr<PtyServer> PtyServer::open(ServeOptions options, std::string& problem) {
  bool link_in_use = false;
  return open(std::move(options), problem, link_in_use);
}

std::unique_ptr<PtyServer> PtyServer::open(ServeOptions options, std::string& problem,
                                           bool& link_in_use) {
  link_in_use = false;
  // The link's lock comes first: a link that a live server holds is left
  // alone, and neither the printer's memory nor a pseudo-terminal is made.
  int lock = -1;
  std::filesystem::path lock_path;
  if (!options.link.empty()) {
    lock_path = options.link.string() + ".lock";
    lock = take_link_lock(lock_path, options.link, problem, link_in_use);
    if (lock < 0) return nullptr;
  }
  std::unique_ptr<TorviPrinter> printer;
  if (!options.responder) {
    printer = TorviPrinter::open(options.printer, problem);
    if (!printer) {
      if (lock >= 0) {
        ::unlink(lock_path.c_str());
        ::close(lock);
      }
      return nullptr;
    }
  }
  std::unique_ptr<PtyServer> server(new PtyServer(std::move(options), std::move(printer)));
  PtyServer& s = *server;
  s.link_lock_ = lock;
  s.link_lock_path_ = lock_path;
  s.master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (s.master_ < 0 || grantpt(s.master_) != 0 || unlockpt(s.master_) != 0) {
    problem = system_reason("cannot make a pseudo-terminal");
    return nullptr;
  }
  char name[128] = {};
  if (ptsname_r(s.master_, name, sizeof name) != 0) {
    problem = system_reason("cannot name the pseudo-terminal");
    return nullptr;
  }
  s.device_ = name;
  const auto wall = std::chrono::system_clock::now();
  s.anchor_ns_ = monotonic_now_ns();
  s.anchor_local_ms_ = trace_line::local_ms(wall, trace_line::local_offset_ms(wall));
  s.slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios raw{};
  if (s.slave_ < 0 || tcgetattr(s.slave_, &raw) != 0) {
    problem = system_reason("cannot open " + s.device_);
    return nullptr;
  }
  cfmakeraw(&raw);
  cfsetispeed(&raw, B9600);
  cfsetospeed(&raw, B9600);
  raw.c_cflag |= CLOCAL | CREAD;
  if (tcsetattr(s.slave_, TCSANOW, &raw) != 0) {
    problem = system_reason("cannot make " + s.device_ + " raw");
    return nullptr;
  }
  int flags = fcntl(s.master_, F_GETFL);
  fcntl(s.master_, F_SETFL, flags | O_NONBLOCK);

  const std::filesystem::path& link = s.options_.link;
  if (!link.empty()) {
    struct stat st {};
    if (lstat(link.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) {
        problem = link.string() + " exists and is not a symbolic link; not replacing it";
        return nullptr;
      }
      if (unlink(link.c_str()) != 0) {
        problem = system_reason("cannot replace the link " + link.string());
        return nullptr;
      }
    }
    if (symlink(s.device_.c_str(), link.c_str()) != 0) {
      problem = system_reason("cannot make the link " + link.string());
      return nullptr;
    }
    struct stat made {};
    if (lstat(link.c_str(), &made) == 0) {
      s.link_device_ = static_cast<std::uint64_t>(made.st_dev);
      s.link_inode_ = static_cast<std::uint64_t>(made.st_ino);
    }
    s.linked_ = true;
  }
  return server;
}

PtyServer::PtyServer(ServeOptions options, std::unique_ptr<TorviPrinter> printer)
    : options_(std::move(options)), printer_(std::move(printer)) {}

PtyServer::~PtyServer() {
  if (linked_) {
    // Remove the link only while it is still the one made: the same file,
    // naming this server's device.
    struct stat now {};
    char target[256] = {};
    const bool same = lstat(options_.link.c_str(), &now) == 0 && S_ISLNK(now.st_mode) &&
                      static_cast<std::uint64_t>(now.st_dev) == link_device_ &&
                      static_cast<std::uint64_t>(now.st_ino) == link_inode_;
    ssize_t n = same ? readlink(options_.link.c_str(), target, sizeof target - 1) : -1;
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == device_) {
      unlink(options_.link.c_str());
    }
  }
  if (link_lock_ >= 0) {
    // Removed while still held: a server that opened it meanwhile finds
    // its file gone after its lock, and opens the path again.
    ::unlink(link_lock_path_.c_str());
    ::close(link_lock_);
  }
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

bool PtyServer::write_byte(char byte) {
  for (;;) {
    ssize_t n = ::write(master_, &byte, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // The client leaves its input unread: wait for room, or for the stop.
      pollfd fds[2] = {{master_, POLLOUT, 0}, {stop_fd_, POLLIN, 0}};
      if (poll(fds, stop_fd_ >= 0 ? 2 : 1, 100) > 0 &&
          (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        stopped_ = true;
        return false;
      }
      continue;
    }
    problem_ = system_reason("cannot write to " + device_);
    return false;
  }
}

bool PtyServer::wait_until_ns(std::uint64_t deadline_ns) {
  for (;;) {
    const std::uint64_t now = monotonic_now_ns();
    if (now >= deadline_ns) return true;
    if (stop_fd_ < 0) {
      sleep_until_ns(deadline_ns);
      return true;
    }
    // Whole milliseconds by poll, the last fraction by the punctual sleep.
    const std::uint64_t left_ms = (deadline_ns - now) / 1'000'000;
    if (left_ms == 0) {
      sleep_until_ns(deadline_ns);
      return true;
    }
    pollfd stop{stop_fd_, POLLIN, 0};
    const int ready = poll(&stop, 1, static_cast<int>(std::min<std::uint64_t>(left_ms, 1000)));
    if (ready > 0 && (stop.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      stopped_ = true;
      return false;
    }
  }
}

void PtyServer::answer(const Answer& answer, std::uint64_t received_ns) {
  // A pseudo-terminal has no CTS: a busy printer's answer simply waits, and
  // a stop given meanwhile ends the wait.
  std::uint64_t start = received_ns + answer.hold_ns();
  if (!wait_until_ns(start)) return;
  if (!options_.paced) {
    sleep_until_ns(start);
    for (char byte : answer.bytes) {
      if (!write_byte(byte)) return;
    }
    return;
  }
  // Each byte reaches the other end when its stop bit has gone out.
  for (std::size_t k = 0; k < answer.bytes.size(); ++k) {
    sleep_until_ns(start + (k + 1) * options_.character_ns);
    if (!write_byte(answer.bytes[k])) return;
  }
}

std::int64_t PtyServer::local_ms(std::uint64_t monotonic_ns) const {
  const auto delta = static_cast<std::int64_t>(monotonic_ns - anchor_ns_) / 1'000'000;
  return anchor_local_ms_ + delta;
}

void PtyServer::log_frame(const ReceivedFrame& frame, bool good, const Answer& answer,
                          std::uint64_t began_ns, std::uint64_t ended_ns) {
  if (!options_.log) return;
  constexpr std::string_view kSide = "torvi-emu";
  const std::int64_t now = local_ms(monotonic_now_ns());
  // A good frame is shown byte for byte; a bad one's bytes are not kept.
  const std::string bytes = good ? protocol::build_frame(frame.id, frame.text) : std::string();
  options_.log(
      trace_line::frame(now, kSide, "frame", local_ms(began_ns), local_ms(ended_ns), bytes,
                        good ? "good" : "bad frame of " + std::to_string(frame.size) + " bytes"));

  const std::uint64_t start = ended_ns + answer.hold_ns();
  const std::uint64_t per_byte = options_.paced ? options_.character_ns : 0;
  std::string outcome;
  if (answer.bytes.empty()) {
    outcome = "no answer";
  } else if (answer.bytes == nak_bytes()) {
    outcome = "NAK";
  } else {
    outcome = "error " + digits(answer.error, 2) + ", printing " +
              std::to_string(answer.delay_ns / 1'000'000) + " ms";
    if (answer.busy_ns != 0)
      outcome += ", busy " + std::to_string(answer.busy_ns / 1'000'000) + " ms more";
  }
  options_.log(trace_line::frame(now, kSide, "answer", local_ms(start),
                                 local_ms(start + answer.bytes.size() * per_byte), answer.bytes,
                                 outcome));
}

struct PtyServer::Session {
  FrameReceiver receiver;
  std::uint64_t last_arrival = 0;  // when the last byte reached the printer
  std::uint64_t frame_began = 0;   // when the current frame's first byte arrived
};

// Waits up to a second for bytes from the client (only as long as a frame
// may pause when one has begun), or for the stop.
PtyServer::Step PtyServer::wait_for_bytes(const FrameReceiver& receiver, int stop_fd) {
  // A client that left may have made the device exclusive.
  ioctl(slave_, TIOCNXCL);
  int timeout_ms = 1000;
  if (receiver.inside_frame())
    timeout_ms = static_cast<int>(FrameReceiver::kDefaultGapNs / 1'000'000) + 1;
  pollfd fds[2] = {{master_, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  int ready = poll(fds, 2, timeout_ms);
  if (ready < 0) {
    if (errno == EINTR) return Step::kAgain;
    problem_ = system_reason("cannot wait for " + device_);
    return Step::kFail;
  }
  if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) return Step::kStop;
  if (ready == 0) {
    // Silence: a frame begun too long ago is forgotten by the receiver on
    // its next byte; nothing else to do.
    return Step::kAgain;
  }
  if ((fds[0].revents & POLLIN) == 0) {
    if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
      // No client holds the slave and ours was lost: wait a little.
      pollfd stop{stop_fd, POLLIN, 0};
      if (poll(&stop, 1, 100) > 0) return Step::kStop;
    }
    return Step::kAgain;
  }
  return Step::kRead;
}

// Hands the bytes read to the frame receiver, each at the time it reaches
// the printer on a paced line, and answers every frame it completes.
PtyServer::Step PtyServer::take_bytes(Session& session, const char* bytes, std::size_t count) {
  FrameReceiver& receiver = session.receiver;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t now = monotonic_now_ns();
    std::uint64_t arrival =
        options_.paced ? std::max(now, session.last_arrival) + options_.character_ns : now;
    session.last_arrival = arrival;
    const bool was_inside = receiver.inside_frame();
    FrameReceiver::Event event = receiver.take(static_cast<std::uint8_t>(bytes[i]), arrival);
    if (!was_inside && receiver.inside_frame()) session.frame_began = arrival;
    if (event == FrameReceiver::Event::kNone) continue;
    sleep_until_ns(arrival);
    bool good = event == FrameReceiver::Event::kFrame;
    Answer reply = options_.responder ? options_.responder(receiver.frame(), good)
                   : good             ? printer_->on_frame(receiver.frame())
                                      : printer_->on_bad_frame(receiver.frame());
    log_frame(receiver.frame(), good, reply, session.frame_began, arrival);
    answer(reply, arrival);
    if (stopped_) return Step::kStop;
    if (!problem_.empty()) return Step::kFail;
    ioctl(slave_, TIOCNXCL);
  }
  return Step::kAgain;
}

bool PtyServer::serve(int stop_fd) {
  stop_fd_ = stop_fd;
  stopped_ = false;
  Session session;
  char buffer[512];
  for (;;) {
    Step waited = wait_for_bytes(session.receiver, stop_fd);
    if (waited == Step::kStop) return true;
    if (waited == Step::kFail) return false;
    if (waited == Step::kAgain) continue;
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EIO) continue;
      problem_ = system_reason("cannot read " + device_);
      return false;
    }
    Step taken = take_bytes(session, buffer, static_cast<std::size_t>(n));
    if (taken == Step::kStop) return true;
    if (taken == Step::kFail) return false;
  }
}

}  // namespace tamiro::emulator
