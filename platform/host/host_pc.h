// The host machine: its COM ports are serial devices of the host.
//
// It is the PC's board (platform/pc/pc_board.h: the interrupt flag, the
// vectors, the 8259, the bus and the 16550 model, the same as the
// simulated PC's) with a host device behind each UART
// (platform/host/host_line.h) and an event clock kept at the host's
// monotonic time. Each of COM1-COM4 is a device path (the profile's
// [PORTAS] section; by default the system's first four serial ports:
// default_com_devices()). A port's device is opened on first use (raw,
// 9600 8N1, exclusively): bytes written and read, data ready from what the
// device holds, CTS and DSR from its modem lines, RTS and DTR set on them.
// A device without modem lines (a pseudo-terminal) reads CTS and DSR as up
// and ignores RTS and DTR. While a receive vector is installed, unmasked
// and enabled and interrupts are enabled, waiting bytes raise the UART's
// interrupt as on a wire.
//
// The BIOS serial service is the board's (platform/pc/pc_bios_serial.h):
// its waits sleep until a byte comes, and look at the modem lines again
// every few milliseconds. A port whose device cannot be opened is absent
// for it (bios_port_table still gives the PC's address, so that filling
// the port table opens no device).
//
// The 8259 starts with the mask a PC's BIOS leaves (0xB8: lines 3, 4, 5
// and 7 masked), every vector holds the BIOS's handler for unexpected
// interrupts and the interrupt flag starts set. Interrupts are looked for
// on enable_interrupts(), on port accesses and BIOS calls made with the
// flag set, and during delay_ms and wait_for_receive.
//
// wait_for_bytes wakes at the first byte, then sleeps in one piece for the
// time the rest takes at the line's rate, so a reply read costs a few wakes
// instead of one per byte, and the device is read in blocks.
//
// Waits sleep (ppoll or clock_nanosleep on CLOCK_MONOTONIC; on Windows the
// equivalents of platform/win32/). While a HostPc lives, the sleeps of
// the thread that built it end when due (platform/host/host_clock.h:
// PreciseSleeps: a timer slack of 1 ns on Linux, a 1 ms timer resolution on
// Windows), and waits with interrupts disabled (the sender's 2 ms pacing)
// end on time: they aim early by the lateness the system has shown and read
// the clock for the rest (PunctualSleeper), so nothing spins beyond a few
// microseconds.
//
// Its services are the host's (platform/host/host_system.h): files under
// the root directory given, the process's console, the host's clocks, and
// each serial line's state file in the user's state folder, named after
// the port's device.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "link/platform.h"
#include "platform/host/host_system.h"

namespace tamiro {

struct HostPcOptions {
  // Device path of COM1-COM4.
  std::array<std::string, 4> devices = default_com_devices();
  // How long a run waits for a device that another run holds.
  unsigned lock_wait_ms = 10000;
};

class HostPc final : public MachineOnServices {
 public:
  explicit HostPc(std::filesystem::path root, HostPcOptions options = {});
  ~HostPc() override;
  HostPc(const HostPc&) = delete;
  HostPc& operator=(const HostPc&) = delete;

  // The processor's interrupt flag.
  bool interrupts_enabled() const;
  // The handler every vector holds at the start (the PC BIOS's handler for
  // unexpected interrupts: it masks the line and ends the interrupt).
  InterruptHandler default_handler() const;
  // Whether COM(port+1)'s device is open and has modem lines of its own:
  // false for a pseudo-terminal (whose CTS and DSR read as up), a port not
  // opened yet, and a number outside 0-3.
  bool has_modem_lines(int port) const;

  // Machine
  std::uint8_t port_in(std::uint16_t address) override;
  void port_out(std::uint16_t address, std::uint8_t value) override;
  std::uint16_t bios_port_table(int n) override;
  std::uint16_t bios_serial(std::uint8_t function, std::uint8_t value, std::uint16_t port) override;
  bool serial_port_usable(int port, std::string& problem) override;
  void discard_input(int port) override;
  InterruptHandler get_vector(std::uint8_t vector) override;
  void set_vector(std::uint8_t vector, InterruptHandler handler) override;
  void disable_interrupts() override;
  void enable_interrupts() override;
  void delay_ms(unsigned ms) override;
  void delay_until_us(std::uint64_t deadline_us) override;
  std::uint64_t wait_for_receive(int port, unsigned ms) override;
  std::uint64_t wait_for_bytes(int port, unsigned ms, std::size_t count) override;

 private:
  void delay_until_ns(std::uint64_t deadline_ns);

  struct Impl;
  std::unique_ptr<Impl> impl_;
  HostSystem system_;
};

}  // namespace tamiro
