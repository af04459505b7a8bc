/*
 * Plays a printer on the master side of a pty pair, from a thread of its own. Test calls append
 * script steps and timed bytes. The thread sends what is due, sleeps in poll, then reads the
 * master and passes each byte to the frame reader, and a complete frame turns one script step into
 * an outgoing entry. Script, queue and records share one mutex, which is released before writing
 * to the master or sleeping. The descriptors need no lock: they are set before the thread starts
 * and closed after it is joined.
 */
#include "tests/support/posix/pty_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "wire/frame_reader.h"
#include "wire/protocol.h"

namespace tamiro::testing {
namespace {

// The six header bytes the scripted printers put after STX.
constexpr std::string_view kHeader = "000000";
// A frame longer than any the program builds is noise: it is dropped. An
// STX inside a frame and an ETX among its id digits are bytes of it.
constexpr protocol::FrameReader::Rules kRules{
    .restart_on_stx = false, .etx_ends_id = false, .max_frame = 1024};

// Reads errno, so it must be called before ::close, which could overwrite the value.
std::string reason(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

}  // namespace

// On failure error_ is set, what was opened is closed, and the descriptor members stay -1, so ok()
// is false and no thread starts.
PtyPeer::PtyPeer() : reader_(kRules) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) {
    error_ = reason("posix_openpt");
    return;
  }
  char name[128];
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
      ::ptsname_r(master, name, sizeof name) != 0) {
    error_ = reason("grantpt/unlockpt/ptsname_r");
    ::close(master);
    return;
  }
  int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    error_ = reason("open slave");
    ::close(master);
    return;
  }
  termios tio{};
  if (::tcgetattr(slave, &tio) == 0) {
    ::cfmakeraw(&tio);
    // These settings belong to the terminal, not to this descriptor, so a program opening
    // slave_path() finds them until it sets its own. CLOCAL ignores modem lines and CREAD enables
    // input. With VMIN and VTIME both 0, a read returns at once with whatever is there.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::tcsetattr(slave, TCSANOW, &tio);
  }
  int wake_pipe[2];
  // O_NONBLOCK serves both ends: wake() cannot block on a full pipe, and the drain loop in run()
  // ends when the pipe is empty.
  if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    error_ = reason("pipe2");
    ::close(slave);
    ::close(master);
    return;
  }
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  // Assigned only once every step has succeeded, because ok() looks at master_fd_ alone.
  master_fd_ = master;
  slave_fd_ = slave;
  wake_read_ = wake_pipe[0];
  wake_write_ = wake_pipe[1];
  slave_path_ = name;
  // Started last, since run() uses the descriptors from its first pass.
  thread_ = std::thread([this] { run(); });
}

PtyPeer::~PtyPeer() {
  // Not joinable when the constructor failed, and then there is no wake pipe either.
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    // With nothing queued, run() sleeps in poll without a timeout; unless woken it might never see
    // stopping_, and join() would hang.
    wake();
    thread_.join();
  }
  for (int fd : {master_fd_, slave_fd_, wake_read_, wake_write_}) {
    if (fd >= 0) ::close(fd);
  }
}

void PtyPeer::wake() {
  char c = 1;
  // The result can be ignored: if the pipe is full it is already readable, which wakes poll just
  // as well.
  [[maybe_unused]] ssize_t n = ::write(wake_write_, &c, 1);
}

PtyPeer& PtyPeer::answer(std::string_view error, std::string_view data) {
  std::string body(kHeader);
  body += error;
  body += data;
  return step(PtyStep{protocol::build_reply(body), {}});
}

PtyPeer& PtyPeer::answer_data(std::string_view data) {
  std::string body(kHeader);
  body += data;
  return step(PtyStep{protocol::build_reply(body), {}});
}

PtyPeer& PtyPeer::answer_raw(std::string bytes, std::chrono::milliseconds delay) {
  return step(PtyStep{std::move(bytes), delay});
}

PtyPeer& PtyPeer::nak() { return step(PtyStep{std::string(1, char(protocol::kNak)), {}}); }

// An empty step still uses up one frame's turn. That differs from an empty script, which answers
// "00".
PtyPeer& PtyPeer::silence() { return step(PtyStep{}); }

// Does not wake the thread, as the script is looked at only when a frame completes.
PtyPeer& PtyPeer::step(PtyStep step) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_.push_back(std::move(step));
  return *this;
}

void PtyPeer::send(std::string_view bytes, std::chrono::milliseconds delay) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    outgoing_.push_back(Outgoing{std::chrono::steady_clock::now() + delay, std::string(bytes)});
  }
  // The thread may be asleep with a timeout worked out before this entry existed; waking it makes
  // it compute a new one.
  wake();
}

std::string PtyPeer::raw() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return raw_;
}

std::vector<std::chrono::steady_clock::time_point> PtyPeer::arrival_times() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return arrivals_;
}

std::vector<PtyFrame> PtyPeer::frames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_;
}

std::vector<std::string> PtyPeer::texts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> texts;
  for (const PtyFrame& frame : frames_) texts.push_back(frame.text);
  return texts;
}

std::size_t PtyPeer::pending_steps() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return script_.size();
}

bool PtyPeer::wait_for_frames(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The count is a total since construction, not of new arrivals: after two frames, waiting for
  // one more means passing 3.
  return arrived_.wait_for(lock, timeout, [&] { return frames_.size() >= count; });
}

bool PtyPeer::wait_for_bytes(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return arrived_.wait_for(lock, timeout, [&] { return raw_.size() >= count; });
}

void PtyPeer::discard_unread() {
  // The slave's input queue holds what the master wrote and the program has not read. Entries
  // still waiting in outgoing_ are not touched.
  if (slave_fd_ >= 0) ::tcflush(slave_fd_, TCIFLUSH);
}

void PtyPeer::release_exclusive() {
  // The peer's open descriptor keeps the terminal alive, so the mode outlasts the program that set
  // it, and a later open by an ordinary user would fail with EBUSY.
  if (slave_fd_ >= 0) ::ioctl(slave_fd_, TIOCNXCL);
}

// Runs without the mutex, so a stalled reader holds up this thread but not the test's calls. A
// short write continues from where it stopped: if 4 of 10 bytes go out, the next write starts at
// offset 4.
void PtyPeer::write_all(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(master_fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{master_fd_, POLLOUT, 0};
      if (::poll(&p, 1, 1000) <= 0) return;  // nobody reads: give up the rest
    } else {
      return;
    }
  }
}

// The caller holds mutex_, which covers frame_complete() too; neither may lock it again.
void PtyPeer::take(const std::uint8_t* bytes, std::size_t count) {
  auto now = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < count; ++i) {
    char c = static_cast<char>(bytes[i]);
    raw_.push_back(c);
    arrivals_.push_back(now);
    // Asked before the reader takes the byte, so the byte that opens a frame still sets the start
    // time, and later bytes of that frame leave it alone.
    if (!reader_.inside_frame()) current_start_ = now;
    if (reader_.take(bytes[i]) == protocol::FrameReader::Event::kFrame) frame_complete(now);
  }
}

void PtyPeer::frame_complete(std::chrono::steady_clock::time_point now) {
  const protocol::ReadFrame& read = reader_.frame();
  PtyFrame frame;
  frame.bytes = read.bytes;
  frame.id = read.id;
  frame.text = read.text;
  frame.checksum_ok = read.sum_ok;
  frame.first_byte_at = current_start_;
  frame.last_byte_at = now;
  frames_.push_back(std::move(frame));

  // The step is chosen whatever the checksum result. The answer is only queued here, since the
  // mutex is held; run() writes it on a later pass.
  PtyStep next;
  if (script_.empty()) {
    next.bytes = protocol::build_reply(std::string(kHeader) + "00");
  } else {
    next = std::move(script_.front());
    script_.pop_front();
  }
  if (!next.bytes.empty()) outgoing_.push_back(Outgoing{now + next.delay, std::move(next.bytes)});
}

void PtyPeer::run() {
  std::uint8_t buffer[4096];
  for (;;) {
    int timeout_ms = -1;
    std::vector<std::string> due;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      auto now = std::chrono::steady_clock::now();
      for (auto it = outgoing_.begin(); it != outgoing_.end();) {
        // Entries that are due are moved out under the lock, in queue order, and written after it
        // is released.
        if (it->due <= now) {
          due.push_back(std::move(it->bytes));
          it = outgoing_.erase(it);
        } else {
          auto left = std::chrono::duration_cast<std::chrono::milliseconds>(it->due - now);
          // The cast drops the fraction, so one is added: 2.7 ms left gives a 3 ms timeout.
          // Without it, 0.4 ms left would give 0 and the loop would spin until the entry was due.
          int ms = static_cast<int>(left.count()) + 1;
          if (timeout_ms < 0 || ms < timeout_ms) timeout_ms = ms;
          ++it;
        }
      }
    }
    for (const std::string& bytes : due) write_all(bytes);
    // Writing takes time and other entries may have come due meanwhile, so the queue is looked at
    // again before sleeping.
    if (!due.empty()) continue;

    pollfd fds[2] = {{master_fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    int ready = ::poll(fds, 2, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The pipe is emptied, otherwise it would stay readable and every later poll would return at
    // once.
    if (fds[1].revents & POLLIN) {
      char drain[64];
      while (::read(wake_read_, drain, sizeof drain) > 0) {
      }
    }
    if (fds[0].revents & POLLIN) {
      ssize_t n = ::read(master_fd_, buffer, sizeof buffer);
      if (n > 0) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          take(buffer, static_cast<std::size_t>(n));
        }
        // Notified after the lock is released, so a woken waiter can take it straight away.
        arrived_.notify_all();
      }
    } else if (fds[0].revents & (POLLHUP | POLLERR)) {
      // Cannot happen while the peer holds the slave; sleep rather than spin.
      ::poll(nullptr, 0, 10);
    }
  }
}

}  // namespace tamiro::testing
