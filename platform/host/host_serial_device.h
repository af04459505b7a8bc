// One serial device of the host, opened for a run: the same small
// interface on both systems, one body each.
//
// Linux (platform/posix/posix_serial_device.cc) opens the device the way
// libserialport's sp_open does: O_RDWR|O_NOCTTY|O_NONBLOCK|O_CLOEXEC,
// exclusively (flock, and TIOCEXCL, which root can pass but flock still
// stops), raw (no canonical mode, no echo, no signals, no flow control by
// the driver, CLOCAL|CREAD, VMIN 0 VTIME 0) at 9600 8N1; modem lines through
// TIOCMGET/TIOCMBIS/TIOCMBIC, waits as ppoll. Windows
// (platform/win32/win32_serial_device.cc) opens \\.\COMn with CreateFileW,
// share mode 0 and FILE_FLAG_OVERLAPPED, and a named mutex of the port
// (wine does not keep share mode 0 on a serial device); a DCB of 9600 8N1
// without flow control, modem lines through GetCommModemStatus and
// EscapeCommFunction, waits as a one-byte overlapped ReadFile.
//
// Both wait for a device that another run holds within the same bounded
// wait (retry_while_held, platform/host/host_lock_file.h), and then say
// kHeldByAnotherRun. A device without modem lines (a pseudo-terminal, or
// a port whose system cannot tell them) says so in has_modem_lines(); its
// callers then treat CTS and DSR as up.
//
// The object owns the device: destroying it closes the device and lets
// another run have it. No call blocks beyond the bound it is given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tamiro {

// The modem lines of a serial device, as bits.
namespace modem {
inline constexpr int kDtr = 0x01;
inline constexpr int kRts = 0x02;
inline constexpr int kCts = 0x04;
inline constexpr int kDsr = 0x08;
inline constexpr int kRi = 0x10;
inline constexpr int kDcd = 0x20;
}  // namespace modem

// The speeds a serial device of either system is set to: the BIOS
// service's eight and the usual higher ones. A divisor that gives another
// rate leaves the device at its speed.
inline constexpr std::array<unsigned, 12> kStandardBaudRates = {
    110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// The framing of a line as the UART's line control register gives it.
struct LineSettings {
  unsigned baud = 9600;
  int data_bits = 8;  // 5 to 8
  char parity = 'N';  // 'N', 'O' or 'E'
  int stop_bits = 1;  // 1 or 2
  bool operator==(const LineSettings&) const = default;
};

class HostSerialDevice {
 public:
  // The system's name of the device a profile names ([PORTAS] COMn=...):
  // on Linux the path as it stands; on Windows "COM7" becomes \\.\COM7,
  // and Linux's /dev/ttyS0-3 (a profile written for Linux) \\.\COM1-4.
  static std::string system_path(const std::string& name);

  HostSerialDevice();
  ~HostSerialDevice();
  HostSerialDevice(const HostSerialDevice&) = delete;
  HostSerialDevice& operator=(const HostSerialDevice&) = delete;

  // Opens `path`, waiting at most `lock_wait_ms` for a device that another
  // run holds. On failure `reason` says why: the system's reason for the
  // open ("No such file or directory"), kHeldByAnotherRun, or "call:
  // reason" for a later step (on Linux a file that is no terminal fails in
  // tcgetattr).
  bool open(const std::string& path, unsigned lock_wait_ms, std::string& reason);
  bool is_open() const;
  bool has_modem_lines() const { return modem_lines_; }

  // Reads what is waiting, at most `size` bytes, without waiting. Returns
  // the count, 0 when nothing waits or the other end has hung up.
  std::size_t read_some(std::uint8_t* buffer, std::size_t size);
  // Writes one byte, waiting at most `timeout_ms` for room in the device's
  // output queue. False when it could not be written.
  bool write_byte(std::uint8_t byte, unsigned timeout_ms);

  // The modem lines as modem:: bits; false when the device has none or the
  // call failed.
  bool modem_lines(int& bits) const;
  // Raises or drops modem::kDtr or modem::kRts (nothing without modem lines).
  void set_modem_line(int line, bool up);

  // Sets the speed and framing. A speed termios does not know is refused.
  bool apply(const LineSettings& settings);
  const LineSettings& settings() const { return settings_; }

  // True when everything written has left the device (TIOCOUTQ is 0, or
  // the device cannot tell). Asked of the device only while something
  // written since it was last seen empty may still wait in it.
  bool output_drained();
  // Drops the bytes received and not yet read.
  void discard_input();

  // Waits until one of `devices` has a received byte waiting, or until the
  // monotonic clock reads `wake_ns`; sets ready[i] for each device with one.
  // Returns the number ready, 0 when the time came, -1 when the system
  // could not wait (the caller then sleeps the rest of its wait). A device
  // whose other end has gone may read as ready without giving a byte.
  static int wait_for_input(HostSerialDevice* const* devices, bool* ready, std::size_t count,
                            std::uint64_t wake_ns);

 private:
  // The system's handle of the open device, and what its calls need.
  struct System;

  void close_device();

  std::unique_ptr<System> system_;
  bool modem_lines_ = false;
  bool output_pending_ = false;  // written since the queue was last seen empty
  LineSettings settings_;
};

}  // namespace tamiro
