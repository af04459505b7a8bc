// The line behind one COM port's UART on the host: a serial device of the
// host (a termios device on Linux, a COM port on Windows).
//
// The UART is the board's 16550 model (platform/pc/uart16550.h), the same
// as the simulated PC's; this is its Wiring, as the simulated line is on
// the simulated PC. What it carries out on the device:
//   - transmit: a byte written to THR is written to the device at once
//     (bounded wait for room); the system's own UART paces the wire, so
//     THRE and TEMT stay up (Wiring::paces_transmit).
//   - receive: the device is read in blocks into a read-ahead buffer (up to
//     kReadAhead bytes a call), and bytes go on to the UART whenever its
//     receiver has room: the FIFO below 16 bytes, or with the FIFO off the
//     holding register empty. Unlike a wire, the host's line never overruns
//     the UART (the device's own buffer holds what is not yet read), and a
//     byte counts as received when it is read from the device.
//   - DTR and RTS go to the device's modem lines where it has them; CTS,
//     DSR, RI and DCD come from them (CTS and DSR up on a device without
//     modem lines, a pseudo-terminal), read when the UART's MSR is read.
//   - a new divisor of a standard rate sets the device's speed, a new
//     framing its word length, stop bits and parity.
//
// The device is opened on first use (open()): raw, 9600 8N1, exclusively.
// Until then, or when it cannot be opened, the port is a line with nothing
// on it: the UART's modem inputs are down, bytes it sends are dropped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host/host_serial_device.h"
#include "platform/pc/uart16550.h"

namespace tamiro {

class HostLine final : public Uart16550::Wiring {
 public:
  // Bytes read from the device ahead of the UART at most.
  static constexpr std::size_t kReadAhead = 4096;

  // `index` 0-3 names COM1-COM4 in problem texts; `uart` is the port's
  // UART on the board, which must outlive the line.
  HostLine(int index, std::string device_path, unsigned lock_wait_ms, Uart16550& uart);

  // Opens the device the first time; afterwards tells how that went. On
  // success the UART's registers are set as the device opens: 9600 8N1,
  // no interrupts, FIFO off, DTR and RTS as the device has them.
  bool open();
  // "COM1 (/dev/ttyUSB0): No such file or directory"; empty while usable.
  const std::string& problem() const { return problem_; }
  const std::string& device_path() const { return device_path_; }
  bool usable() const { return device_.is_open(); }
  HostSerialDevice& device() { return device_; }
  // The speed and framing the UART last asked the device for (a device may
  // keep less of it: a pseudo-terminal stays at 8 bits).
  const LineSettings& line() const { return line_; }

  // Reads what the device holds into the read-ahead (one call, as much as
  // fits) and hands the UART what its receiver has room for. False when
  // the device read as ready but gave nothing (its other end has gone).
  bool read_device();
  // Hands the UART what its receiver has room for, from the read-ahead.
  void feed();
  // Whether a look at the device for data is worth a system call now:
  // nothing waits ahead or in the UART, and a character time has passed
  // since the device was last read (nothing new can have come sooner on a
  // wire). A reader that finds nothing then sleeps for the bytes it needs,
  // and they come in one read.
  bool worth_reading(std::uint64_t now_ns) const;
  // Bytes received and not yet read through RBR: the read-ahead's and the
  // UART's.
  std::size_t waiting() const;
  // The read-ahead holds no more room.
  bool read_ahead_full() const { return ahead_count_ == ahead_.size(); }
  // The read-ahead holds a byte.
  bool read_ahead_empty() const { return ahead_count_ == 0; }
  // Drops what was received and not read: the read-ahead, the UART's
  // receiver and what the system holds for the device.
  void discard_input();
  // Sets the UART's modem inputs from the device's lines.
  void read_modem_lines();

  // Uart16550::Wiring
  void transmit(std::uint8_t byte) override;
  bool paces_transmit() const override { return false; }
  void receiver_cleared() override;
  void modem_outputs(bool dtr, bool rts) override;
  void line_changed() override;
  void interrupt(bool) override {}  // the board drives the 8259

 private:
  int index_;
  std::string device_path_;
  unsigned lock_wait_ms_;
  Uart16550& uart_;
  bool open_tried_ = false;
  bool opening_ = false;  // the registers are set to the device's state: nothing goes to it
  std::string problem_;
  HostSerialDevice device_;
  LineSettings line_;
  std::uint64_t last_read_ns_ = 0;  // the device was last read (monotonic)
  bool dtr_ = false;                // the device's DTR and RTS as last set
  bool rts_ = false;

  // Read-ahead: bytes read from the device and not yet handed to the UART.
  std::array<std::uint8_t, kReadAhead> ahead_{};
  std::size_t ahead_start_ = 0;
  std::size_t ahead_count_ = 0;
};

}  // namespace tamiro
