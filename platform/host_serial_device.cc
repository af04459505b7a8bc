/*
 * Holds a serial device for one run at a time, puts it in raw mode, and carries its bytes, modem
 * lines and line settings. A successful open() has to come first: while fd_ is negative the other
 * calls return at once. Reads do not wait for data; a write waits for room up to its time-out.
 * settings_ and output_pending_ keep what was last set and written, so that later calls can skip
 * system calls.
 */
#include "platform/host_serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host_clock.h"
#include "platform/host_error.h"

namespace tamiro {
namespace {

// Between two tries at a device that another run holds.
constexpr std::uint64_t kLockRetryNs = 20'000'000;

// A rate without a case returns false and leaves `speed` unset, so the caller must not use it
// then.
bool speed_for(unsigned baud, speed_t& speed) {
  switch (baud) {
    case 110:
      speed = B110;
      return true;
    case 150:
      speed = B150;
      return true;
    case 300:
      speed = B300;
      return true;
    case 600:
      speed = B600;
      return true;
    case 1200:
      speed = B1200;
      return true;
    case 2400:
      speed = B2400;
      return true;
    case 4800:
      speed = B4800;
      return true;
    case 9600:
      speed = B9600;
      return true;
    case 19200:
      speed = B19200;
      return true;
    case 38400:
      speed = B38400;
      return true;
    case 57600:
      speed = B57600;
      return true;
    case 115200:
      speed = B115200;
      return true;
    default:
      return false;
  }
}

tcflag_t size_flag(int data_bits) {
  switch (data_bits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

}  // namespace

HostSerialDevice::~HostSerialDevice() { close_device(); }

void HostSerialDevice::close_device() {
  if (fd_ < 0) return;
  // Give the device back for the next run; close() also releases the flock.
  ::ioctl(fd_, TIOCNXCL);
  ::close(fd_);
  // Makes a second close, such as the destructor's after an explicit one, do nothing.
  fd_ = -1;
}

bool HostSerialDevice::open(const std::string& path, unsigned lock_wait_ms, std::string& reason) {
  close_device();
  const std::uint64_t deadline =
      monotonic_now_ns() + static_cast<std::uint64_t>(lock_wait_ms) * 1'000'000u;
  int fd = -1;
  for (;;) {
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
      // Saved first, because close() may overwrite errno.
      int error = errno;
      ::close(fd);
      fd = -1;
      // A lock held elsewhere or a signal leads to another try. The descriptor is already closed
      // by then, so the device is not kept open during the wait.
      if (error != EWOULDBLOCK && error != EINTR) {
        reason = posix_error("flock", error);
        return false;
      }
    } else if (errno != EBUSY && errno != EINTR) {
      // EBUSY is the TIOCEXCL of another run; anything else is final.
      reason = system_reason(errno);
      return false;
    }
    // Tested after the try, so a lock_wait_ms of 0 still makes one attempt.
    if (monotonic_now_ns() >= deadline) {
      reason = "held by another run";
      return false;
    }
    std::uint64_t next = monotonic_now_ns() + kLockRetryNs;
    // Cut to the deadline: with a wait of 50 ms the tries come at about 0, 20, 40 and 50 ms.
    sleep_until_ns(next < deadline ? next : deadline);
  }

  // Serves the failures after the lock is taken: closing the descriptor releases the lock, and fd_
  // stays -1 because it is assigned only once the set-up has succeeded.
  auto give_up = [&](const char* call) {
    reason = posix_error(call, errno);
    ::close(fd);
    return false;
  };
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return give_up("tcgetattr");
  // Raw: bytes pass unchanged both ways (ETX, XON/XOFF, CR and DEL
  // included), nothing is echoed and no byte raises a signal.
  tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY | INPCK);
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, B9600);
  ::cfsetospeed(&tio, B9600);
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) return give_up("tcsetattr");
  // Exclusive for non-root openers too; flock above already keeps other
  // runs out, root included.
  ::ioctl(fd, TIOCEXCL);

  int bits = 0;
  // Some devices, pseudo-terminals among them, may refuse this request; the modem line calls then
  // leave the device alone.
  modem_lines_ = ::ioctl(fd, TIOCMGET, &bits) == 0;
  // apply() skips settings equal to this record, so the defaults of LineSettings have to agree
  // with the 9600 baud, 8 data bits, no parity and one stop bit set above.
  settings_ = LineSettings{};
  fd_ = fd;
  output_pending_ = true;  // what an earlier user left is not known
  return true;
}

std::size_t HostSerialDevice::read_some(std::uint8_t* buffer, std::size_t size) {
  if (fd_ < 0 || size == 0) return 0;
  for (;;) {
    ssize_t n = ::read(fd_, buffer, size);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    // 0 (VMIN 0: nothing waits), EAGAIN, or EIO once the other end of a
    // pseudo-terminal has gone: nothing to hand over.
    return 0;
  }
}

// Returns true once the byte is in the output queue, which is before it has left on the line;
// output_drained() tells about that.
bool HostSerialDevice::write_byte(std::uint8_t byte, unsigned timeout_ms) {
  if (fd_ < 0) return false;
  const std::uint64_t deadline =
      monotonic_now_ns() + static_cast<std::uint64_t>(timeout_ms) * 1'000'000u;
  for (;;) {
    ssize_t n = ::write(fd_, &byte, 1);
    if (n == 1) {
      output_pending_ = true;
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // The output queue is full: wait for room, within the bound.
    if (monotonic_now_ns() >= deadline) return false;
    pollfd p{fd_, POLLOUT, 0};
    timespec left = time_left(deadline);
    // Whether room appears, the time runs out or a signal arrives, the loop tries the write again
    // before it looks at the deadline.
    int r = ::ppoll(&p, 1, &left, nullptr);
    if (r < 0 && errno != EINTR) return false;
    // A hang-up or error without room would make ppoll return at once each time, so the loop would
    // spin until the deadline.
    if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (p.revents & POLLOUT) == 0) {
      return false;
    }
  }
}

bool HostSerialDevice::modem_lines(int& bits) const {
  bits = 0;
  if (fd_ < 0 || !modem_lines_) return false;
  return ::ioctl(fd_, TIOCMGET, &bits) == 0;
}

void HostSerialDevice::set_modem_line(int line, bool up) {
  if (fd_ < 0 || !modem_lines_) return;
  ::ioctl(fd_, up ? TIOCMBIS : TIOCMBIC, &line);
}

bool HostSerialDevice::apply(const LineSettings& settings) {
  if (fd_ < 0) return false;
  if (settings == settings_) return true;
  speed_t speed;
  if (!speed_for(settings.baud, speed)) return false;
  termios tio{};
  // Starts from the device's current attributes, so the raw mode set by open() is kept.
  if (::tcgetattr(fd_, &tio) != 0) return false;
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
  tio.c_cflag |= size_flag(settings.data_bits);
  // Any parity but 'N' turns the parity bit on, and 'O' also makes it odd; 'E' therefore gives
  // even parity.
  if (settings.parity != 'N') tio.c_cflag |= PARENB;
  if (settings.parity == 'O') tio.c_cflag |= PARODD;
  if (settings.stop_bits == 2) tio.c_cflag |= CSTOPB;
  ::cfsetispeed(&tio, speed);
  ::cfsetospeed(&tio, speed);
  if (::tcsetattr(fd_, TCSANOW, &tio) != 0) return false;
  // Recorded only after success, so that a failed change is tried again by the next call with the
  // same settings.
  settings_ = settings;
  return true;
}

bool HostSerialDevice::output_drained() {
  if (fd_ < 0 || !output_pending_) return true;
  int queued = 0;
  // A device that cannot report its queue counts as drained, so a caller waiting for the output to
  // empty is not held up for good.
  if (::ioctl(fd_, TIOCOUTQ, &queued) != 0) return true;
  // Later calls answer without a system call until write_byte() sets the flag again.
  if (queued == 0) output_pending_ = false;
  return queued == 0;
}

void HostSerialDevice::discard_input() {
  // Drops received bytes not yet read; output still queued is kept.
  if (fd_ >= 0) ::tcflush(fd_, TCIFLUSH);
}

}  // namespace tamiro
