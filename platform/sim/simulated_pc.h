// A PC in software, for tests and for the built-in printer emulator.
//
// It has a virtual clock that only waits advance (delay_ms, wait_for_receive,
// advance_ns and the BIOS service's own waits), so a 40-second time-out costs
// microseconds; four COM ports at 0x3F8, 0x2F8, 0x3E8 and 0x2E8 with a
// register-level 16550 UART each (see platform/pc/uart16550.h); an 8259 at 0x20
// and 0x21 (platform/pc/pic8259.h) that delivers a UART's interrupt to its
// vector (line 4 for COM1 and COM3, line 3 for COM2 and COM4, vectors 0x0C
// and 0x0B) while the interrupt flag is set; and a BIOS serial service that
// behaves as the PC BIOS does (platform/pc/pc_bios_serial.h).
//
// Its services are the host's (platform/host/host_system.h: files under the
// root directory given, log files on the host's paths), with three of its
// own: the clock and the time of day run on the virtual clock; the console
// is recorded; and each serial line's state file (port_state_file) lies
// under the root, where a test can plant or read it.
//
// Interrupts are delivered when they become possible: on enable_interrupts(),
// after every port_out, and between the events of the clock while the flag
// is set. The vector's routine runs at once, with the flag cleared during
// the call; its line is not delivered again until an end of interrupt. Every
// vector starts with default_handler(), which masks the interrupting line
// and ends the interrupt, as the PC BIOS's handler for unexpected interrupts
// does.
//
// Each serial line's far end is a SerialDevice plugged in with attach(); it
// must outlive the PC or be detached first. A port with nothing attached has
// its modem lines down, and what it transmits is lost.
//
// The console is recorded (console_output()) unless echo_console_to_host is
// set, and a wait for a key returns at once, counted in keys_waited().
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "link/platform.h"
#include "platform/host/host_system.h"
#include "platform/sim/serial_device.h"

namespace tamiro {

class Uart16550;
class Pic8259;

struct SimulatedPcOptions {
  // Time of day at virtual time 0.
  TimeOfDay start_time{10, 0, 0, 0};
  // Write console texts to the host's console (the tamiro binary with a
  // built-in emulator) instead of recording them.
  bool echo_console_to_host = false;
  // Each UART starts as a previous run of the program leaves it: 9600 baud,
  // 8N1, FIFOs on with a trigger level of 14, DTR, RTS and OUT2 up, its
  // interrupts off. When false, the UARTs start in the chip's power-on state.
  bool ports_preprogrammed = true;
};

class SimulatedPc final : public MachineOnServices {
 public:
  explicit SimulatedPc(std::filesystem::path root, SimulatedPcOptions options = {});
  ~SimulatedPc() override;

  // Plugs `device` into COM(port+1); the device must outlive the PC or be
  // unplugged first. A port with nothing plugged in has its lines down.
  void attach(int port, SerialDevice& device);
  // Unplugs COM(port+1)'s device; bytes still on the line are lost.
  void detach(int port);
  // Makes COM(port+1) absent: its port table entry reads 0, its registers
  // are not on the bus and its interrupt does not reach the controller.
  void set_port_absent(int port, bool absent = true);

  std::uint64_t now_ns() const;
  // Advances the virtual clock, running the line and the interrupts.
  void advance_ns(std::uint64_t ns);
  bool interrupts_enabled() const;
  // The UART of COM(port+1), port 0-3.
  Uart16550& uart(int port);
  const Pic8259& pic() const;
  // The handler every vector holds at the start.
  InterruptHandler default_handler() const;
  // How many interrupts default_handler() has taken.
  int unexpected_interrupts() const;

  // The PC's files, for tests that make file operations fail
  // (HostFiles::set_fault_hook).
  HostFiles& files() { return system_.files(); }

  const std::string& console_output() const { return console_; }
  int keys_waited() const { return keys_waited_; }
  int screens_cleared() const { return screens_cleared_; }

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

  // HostServices: the simulated PC's own
  TimeOfDay time_of_day() override;
  std::uint64_t monotonic_us() override;
  void console_print(std::string_view text) override;
  void console_clear() override;
  void console_wait_key() override;
  // The file port_state_file(port) under the root.
  // There is no second place.
  std::unique_ptr<File> open_port_state(int port, PortStatePlace place) override;
  // The mark is an empty "QuadrosN.avs" under the root.
  bool port_state_warning_due(int port) override;

  // The mark of the warning that COM(port+1) has no state file:
  // "Quadros1.avs" to "Quadros4.avs".
  static std::string warning_mark(int port);
  // The name of COM(port+1)'s state file under the root: "Quadros1.txx" to
  // "Quadros4.txx".
  static std::string port_state_file(int port);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  HostSystem system_;
  SimulatedPcOptions options_;
  std::string console_;
  int keys_waited_ = 0;
  int screens_cleared_ = 0;
};

}  // namespace tamiro
