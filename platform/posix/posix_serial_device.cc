/*
 * Drives serial ports through termios, modem-line ioctls and ppoll. Opening a device claims it
 * against other runs, switches it to raw mode at a known speed and framing, and only then stores
 * the descriptor that the other methods work on. That descriptor never blocks, so reads return at
 * once and writes wait in ppoll up to a deadline. The record of the settings in force and the flag
 * for output that may still be queued spare needless system calls, and opening resets both.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/device_permission.h"
#include "platform/host/host_clock.h"
#include "platform/host/host_error.h"
#include "platform/host/host_lock_file.h"
#include "platform/host/host_serial_device.h"

namespace tamiro {
namespace {

// The termios speeds of kStandardBaudRates, in its order.
constexpr std::array<speed_t, kStandardBaudRates.size()> kSpeeds = {
    B110, B150, B300, B600, B1200, B2400, B4800, B9600, B19200, B38400, B57600, B115200};

// The index found in kStandardBaudRates picks the entry of kSpeeds, so both tables must keep the
// same order: 9600 at index 7 gives B9600. An unlisted rate returns false and leaves `speed`
// unset.
bool speed_for(unsigned baud, speed_t& speed) {
  for (std::size_t i = 0; i < kStandardBaudRates.size(); ++i) {
    if (kStandardBaudRates[i] == baud) {
      speed = kSpeeds[i];
      return true;
    }
  }
  return false;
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

// Only DTR and RTS are outputs of this end; other bits in `line` are dropped.
int to_tiocm(int line) {
  int bits = 0;
  if (line & modem::kDtr) bits |= TIOCM_DTR;
  if (line & modem::kRts) bits |= TIOCM_RTS;
  return bits;
}

int from_tiocm(int bits) {
  int lines = 0;
  if (bits & TIOCM_DTR) lines |= modem::kDtr;
  if (bits & TIOCM_RTS) lines |= modem::kRts;
  if (bits & TIOCM_CTS) lines |= modem::kCts;
  if (bits & TIOCM_DSR) lines |= modem::kDsr;
  if (bits & TIOCM_RNG) lines |= modem::kRi;
  if (bits & TIOCM_CAR) lines |= modem::kDcd;
  return lines;
}

}  // namespace

struct HostSerialDevice::System {
  int fd = -1;
};

std::string HostSerialDevice::system_path(const std::string& name) { return name; }

std::array<std::string, 4> default_com_devices() {
  return {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
}

HostSerialDevice::HostSerialDevice() : system_(std::make_unique<System>()) {}

HostSerialDevice::~HostSerialDevice() { close_device(); }

bool HostSerialDevice::is_open() const { return system_->fd >= 0; }

void HostSerialDevice::close_device() {
  if (system_->fd < 0) return;
  // Give the device back for the next run; close() also releases the flock.
  ::ioctl(system_->fd, TIOCNXCL);
  ::close(system_->fd);
  system_->fd = -1;
}

// An earlier device is closed first, so a failed open leaves the object closed, with `reason`
// saying why.
bool HostSerialDevice::open(const std::string& path, unsigned lock_wait_ms, std::string& reason) {
  close_device();
  int fd = -1;
  const LockTry result = retry_while_held(lock_wait_ms, [&] {
    // O_NOCTTY keeps the port from becoming the controlling terminal; O_NONBLOCK keeps open() from
    // waiting for carrier.
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      // EBUSY is the TIOCEXCL of another run; anything else is final.
      const int error = errno;
      if (error == EBUSY || error == EINTR) return LockTry::kHeld;
      reason = system_reason(error);
      if (error == EACCES || error == EPERM) reason += device_permission_hint_for(path);
      return LockTry::kFailed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockTry::kTaken;
    const int error = errno;
    ::close(fd);
    fd = -1;
    if (error == EWOULDBLOCK || error == EINTR) return LockTry::kHeld;
    reason = system_error("flock", error);
    return LockTry::kFailed;
  });
  if (result != LockTry::kTaken) {
    if (result == LockTry::kHeld) reason = kHeldByAnotherRun;
    return false;
  }

  // Must directly follow the failing call, since it reads errno before close() can change it. The
  // descriptor is not in system_ yet, so close_device() would not release it.
  auto give_up = [&](const char* call) {
    reason = system_error(call, errno);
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
  // CLOCAL makes the line ignore carrier, and CREAD turns the receiver on.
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
  // A pseudo-terminal may have no modem lines; this one probe decides whether modem_lines() and
  // set_modem_line() try at all.
  modem_lines_ = ::ioctl(fd, TIOCMGET, &bits) == 0;
  // apply() returns early when asked for settings equal to this record, so the LineSettings
  // defaults must match the 9600 baud, 8 data bits, no parity and one stop bit set above.
  settings_ = LineSettings{};
  system_->fd = fd;
  output_pending_ = true;  // what an earlier user left is not known
  return true;
}

std::size_t HostSerialDevice::read_some(std::uint8_t* buffer, std::size_t size) {
  if (system_->fd < 0 || size == 0) return 0;
  for (;;) {
    ssize_t n = ::read(system_->fd, buffer, size);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    // 0 (VMIN 0: nothing waits), EAGAIN, or EIO once the other end of a
    // pseudo-terminal has gone: nothing to hand over.
    return 0;
  }
}

// True means the byte entered the output queue, not that it has left the line. The deadline is
// checked after a write attempt, so a timeout of 0 still tries once.
bool HostSerialDevice::write_byte(std::uint8_t byte, unsigned timeout_ms) {
  if (system_->fd < 0) return false;
  const std::uint64_t deadline =
      monotonic_now_ns() + static_cast<std::uint64_t>(timeout_ms) * 1'000'000u;
  for (;;) {
    ssize_t n = ::write(system_->fd, &byte, 1);
    if (n == 1) {
      output_pending_ = true;
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // The output queue is full: wait for room, within the bound.
    if (monotonic_now_ns() >= deadline) return false;
    pollfd p{system_->fd, POLLOUT, 0};
    timespec left = time_left(deadline);
    int r = ::ppoll(&p, 1, &left, nullptr);
    if (r < 0 && errno != EINTR) return false;
    // An error or hangup without POLLOUT ends the wait; with POLLOUT, the next write() decides.
    if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (p.revents & POLLOUT) == 0) {
      return false;
    }
  }
}

// `bits` is 0 whenever this returns false.
bool HostSerialDevice::modem_lines(int& bits) const {
  bits = 0;
  int tiocm = 0;
  if (system_->fd < 0 || !modem_lines_ || ::ioctl(system_->fd, TIOCMGET, &tiocm) != 0) return false;
  bits = from_tiocm(tiocm);
  return true;
}

void HostSerialDevice::set_modem_line(int line, bool up) {
  if (system_->fd < 0 || !modem_lines_) return;
  // TIOCMBIS and TIOCMBIC change only the bits given, so raising DTR leaves RTS as it was.
  int tiocm = to_tiocm(line);
  ::ioctl(system_->fd, up ? TIOCMBIS : TIOCMBIC, &tiocm);
}

bool HostSerialDevice::apply(const LineSettings& settings) {
  if (system_->fd < 0) return false;
  if (settings == settings_) return true;
  speed_t speed;
  if (!speed_for(settings.baud, speed)) return false;
  termios tio{};
  if (::tcgetattr(system_->fd, &tio) != 0) return false;
  // The current attributes are edited, not rebuilt, which keeps raw mode. The size field is
  // cleared first because the CS values share bits.
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
  tio.c_cflag |= size_flag(settings.data_bits);
  // Any parity other than 'N' and 'O' comes out as even: 7 data bits with 'E' and one stop bit
  // gives CS7 | PARENB.
  if (settings.parity != 'N') tio.c_cflag |= PARENB;
  if (settings.parity == 'O') tio.c_cflag |= PARODD;
  if (settings.stop_bits == 2) tio.c_cflag |= CSTOPB;
  ::cfsetispeed(&tio, speed);
  ::cfsetospeed(&tio, speed);
  if (::tcsetattr(system_->fd, TCSANOW, &tio) != 0) return false;
  // Recorded only after success, so a failed change is tried again on the next call.
  settings_ = settings;
  return true;
}

bool HostSerialDevice::output_drained() {
  if (system_->fd < 0 || !output_pending_) return true;
  int queued = 0;
  // A queue that cannot be queried counts as drained, so a caller polling this does not wait
  // forever.
  if (::ioctl(system_->fd, TIOCOUTQ, &queued) != 0) return true;
  if (queued == 0) output_pending_ = false;
  return queued == 0;
}

void HostSerialDevice::discard_input() {
  if (system_->fd >= 0) ::tcflush(system_->fd, TCIFLUSH);
}

// Returns the number of ready devices, 0 once `wake_ns` has passed, or -1 on failure.
int HostSerialDevice::wait_for_input(HostSerialDevice* const* devices, bool* ready,
                                     std::size_t count, std::uint64_t wake_ns) {
  pollfd fds[8];
  if (count > sizeof fds / sizeof fds[0]) count = sizeof fds / sizeof fds[0];
  for (std::size_t i = 0; i < count; ++i) {
    // A closed device has descriptor -1, which ppoll skips, so it stays not ready.
    fds[i] = pollfd{devices[i]->system_->fd, POLLIN, 0};
    ready[i] = false;
  }
  for (;;) {
    timespec left = time_left(wake_ns);
    int n = ::ppoll(fds, static_cast<nfds_t>(count), &left, nullptr);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? -1 : 0;
    // Hangup and error count as ready too, not just waiting bytes, so a following read_some() may
    // return 0.
    for (std::size_t i = 0; i < count; ++i) ready[i] = fds[i].revents != 0;
    return n;
  }
}

}  // namespace tamiro
