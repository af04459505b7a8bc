// The 16550 registers of one COM port of the host, carried out on a serial
// device.
//
// The port's device is opened on first use: the first register access, or
// open_device() (which serial_port_usable and the BIOS service call). A
// device that cannot be opened leaves a line with nothing on it: LSR reads
// 0x60 (transmitter empty, no data), MSR reads 0, bytes written are
// dropped; the other registers still hold what is written to them.
//
// What each register does here:
//   RBR  the next byte received (from a small read-ahead buffer filled by
//        non-blocking reads); the last one again when none waits.
//   THR  the byte is written to the device (bounded wait for room).
//   IER, SCR  kept.  IIR  "received data" or "character time-out" while
//        the receive interrupt is due (below), else "no interrupt"; the
//        FIFO bits follow FCR bit 0.
//   FCR  bit 0 the FIFO, bits 7-6 its trigger level (1, 4, 8, 14); bit 1
//        drops what was received and not read.
//   LCR  kept; with DLAB clear a new framing goes to the device.
//   DLL/DLM  the divisor latch; a new divisor of a standard rate sets the
//        device's speed (115200 / divisor).
//   MCR  DTR and RTS go to the device's modem lines where it has them;
//        OUT1, OUT2 and loop are kept as bits (no loopback is carried out).
//   LSR  DR when a byte waits, THRE always, TEMT when the device's output
//        queue is empty.
//   MSR  CTS, DSR, RI and DCD from the device (CTS and DSR up on a device
//        without modem lines), with the deltas since the last MSR read.
//
// The UART's interrupt output (IER bit 0, gated by OUT2) is tracked as a
// level: HostPc's 8259 (platform/pc/pic8259.h) latches its rising edges. Without the FIFO it is up
// while a byte waits; with the FIFO on, once the trigger level is reached or once the waiting bytes
// have seen nothing received or read for four character times, as on the 16550. (A byte counts as
// received when it is first read from the device.) Other interrupt sources (transmitter, modem
// status, line status) are not carried out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host/host_serial_device.h"

namespace tamiro {

class HostUart {
 public:
  // Bytes read from the device ahead of RBR at most.
  static constexpr std::size_t kReadAhead = 256;

  // `index` 0-3 names COM1-COM4 in problem texts.
  HostUart(int index, std::string device_path, unsigned lock_wait_ms);

  // Opens the device the first time; afterwards tells how that went.
  bool open_device();
  // "COM1 (/dev/ttyUSB0): No such file or directory"; empty while usable.
  const std::string& problem() const { return problem_; }
  const std::string& device_path() const { return device_path_; }
  bool usable() const { return device_.is_open(); }
  HostSerialDevice& device() { return device_; }
  // The speed and framing the registers last asked the device for (a
  // device may keep less of it: a pseudo-terminal stays at 8 bits).
  const LineSettings& line() const { return line_; }

  // Register access at base + `offset` (0-7).
  std::uint8_t read(unsigned offset);
  void write(unsigned offset, std::uint8_t value);

  // Writes one byte to the device (THR); false when it could not.
  bool transmit(std::uint8_t byte);

  // Drops what was received and not read: the read-ahead and what the
  // system holds for the device.
  void discard_input();
  // True when a received byte waits (tries a non-blocking read first when
  // the read-ahead is empty).
  bool data_waiting();
  // True when the read-ahead holds a byte (no system call).
  bool buffered() const { return ahead_count_ > 0; }
  // How many received bytes wait (reads what the device holds, up to the
  // read-ahead's size).
  std::size_t waiting();
  // One character's time on the line at its speed and framing.
  std::uint64_t character_ns() const;

  // The interrupt output can rise: IER bit 0 and OUT2 are set.
  bool interrupt_armed() const;
  // The interrupt output is up now (as last seen).
  bool interrupt_level() const { return irq_level_; }
  // Looks at the line again and tells whether the interrupt output is up
  // (down whenever the output is not armed).
  bool sample_interrupt();
  // When the character time-out will raise the interrupt output for the
  // bytes waiting now (monotonic ns), 0 when none is ahead.
  std::uint64_t interrupt_due_ns() const;

 private:
  std::uint8_t read_rbr();
  std::uint8_t read_iir();
  std::uint8_t read_lsr();
  std::uint8_t read_msr();
  void write_mcr(std::uint8_t value);
  void write_divisor(std::uint8_t dll, std::uint8_t dlm);
  void apply_line();
  void fill();
  void update_irq(bool level);
  void refresh_irq();
  bool receive_interrupt_condition() const;
  std::uint64_t character_timeout_ns() const;
  void reset_registers();

  int index_;
  std::string device_path_;
  unsigned lock_wait_ms_;
  bool open_tried_ = false;
  std::string problem_;
  HostSerialDevice device_;

  // Registers.
  std::uint8_t rbr_ = 0;
  std::uint8_t ier_ = 0;
  std::uint8_t lcr_ = 0;
  std::uint8_t mcr_ = 0;
  std::uint8_t scr_ = 0;
  std::uint8_t dll_ = 0;
  std::uint8_t dlm_ = 0;
  bool fifo_enabled_ = false;
  std::uint8_t fifo_trigger_ = 1;
  LineSettings line_;
  // Hidden state: the modem lines at the last MSR read (for the deltas)
  // and the interrupt output.
  std::uint8_t msr_lines_ = 0;
  std::uint64_t last_activity_ns_ = 0;  // a byte was last received or read
  bool irq_level_ = false;

  // Read-ahead: bytes read from the device and not yet taken through RBR.
  std::array<std::uint8_t, kReadAhead> ahead_{};
  std::size_t ahead_start_ = 0;
  std::size_t ahead_count_ = 0;
};

}  // namespace tamiro
