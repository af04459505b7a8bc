#include "emulator/tool/pty_server.h"

#include <fcntl.h>
#include <poll.h>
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
#include "printer/protocol.h"
#include "printer/trace_line.h"

namespace tamiro::emulator {

namespace {

// "what: reason" for the errno the failed call left.
std::string system_reason(const std::string& what) { return system_error(what, errno); }

}  // namespace

std::unique_ptr<PtyServer> PtyServer::open(ServeOptions options, std::string& problem) {
  std::unique_ptr<TorviPrinter> printer;
  if (!options.responder) {
    printer = TorviPrinter::open(options.printer, problem);
    if (!printer) return nullptr;
  }
  std::unique_ptr<PtyServer> server(new PtyServer(std::move(options), std::move(printer)));
  PtyServer& s = *server;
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
    s.linked_ = true;
  }
  return server;
}

PtyServer::PtyServer(ServeOptions options, std::unique_ptr<TorviPrinter> printer)
    : options_(std::move(options)), printer_(std::move(printer)) {}

PtyServer::~PtyServer() {
  if (linked_) {
    // Remove the link only while it is still ours.
    char target[256] = {};
    ssize_t n = readlink(options_.link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == device_) {
      unlink(options_.link.c_str());
    }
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
