// One COM port of the simulated PC: its UART, and the serial line between
// the UART and the far-end device plugged into it.
//
// The port is the device's SerialLine: bytes the device sends travel at the
// UART's programmed rate, back to back, and are handed to the UART when
// their stop bit has arrived; the device's modem lines go to the UART's
// modem status inputs (all down while nothing is plugged in). Bytes the UART
// transmits reach the device's received() when their stop bit has left.
//
// The port tells its owner through `irq_changed` whenever the interrupt
// request it puts on the bus may have changed (irq_request()).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/pc/uart16550.h"
#include "platform/sim/serial_device.h"
#include "platform/sim/virtual_clock.h"

namespace tamiro {

class SimComPort final : public SerialLine, private Uart16550::Wiring {
 public:
  // The clock must outlive the port.
  SimComPort(VirtualClock& clock, std::uint16_t base, int irq_line,
             std::function<void()> irq_changed);
  ~SimComPort() override;
  SimComPort(const SimComPort&) = delete;
  SimComPort& operator=(const SimComPort&) = delete;

  Uart16550& uart() { return uart_; }
  std::uint16_t base() const { return base_; }
  int irq_line() const { return irq_line_; }

  // An absent port is not on the bus: no registers, no interrupt request.
  bool absent() const { return absent_; }
  void set_absent(bool absent);
  // The request this port drives on its interrupt line.
  bool irq_request() const { return !absent_ && uart_.interrupt_request(); }

  // Plugs in `device` (unplugging any other first) and tells it so.
  void attach(SerialDevice& device);
  // Unplugs the device; bytes on the line and its pending events are dropped.
  void detach();

  // SerialLine
  std::uint64_t now_ns() const override { return clock_.now_ns(); }
  std::uint64_t character_time_ns() const override { return uart_.character_time_ns(); }
  using SerialLine::send;
  void send(std::string_view bytes, std::uint64_t start_ns) override;
  void set_cts(bool up) override;
  void set_dsr(bool up) override;
  void set_dcd(bool up) override;
  void set_ri(bool up) override;
  void call_at(std::uint64_t at_ns, std::function<void()> event) override;

 private:
  // Uart16550::Wiring
  void transmit(std::uint8_t byte) override;
  void modem_outputs(bool dtr, bool rts) override;
  void interrupt(bool level) override;

  void drive_modem_inputs();

  VirtualClock& clock_;
  std::uint16_t base_;
  int irq_line_;
  std::function<void()> irq_changed_;
  SerialDevice* device_ = nullptr;
  // Bumped on every attach and detach, so that bytes and events of an
  // earlier device are dropped when they come due.
  std::uint64_t generation_ = 0;
  std::uint64_t line_free_ns_ = 0;  // when the far end's last queued byte is in
  bool cts_ = false;
  bool dsr_ = false;
  bool dcd_ = false;
  bool ri_ = false;
  bool absent_ = false;
  Uart16550 uart_;  // last: it is built on the members above
};

}  // namespace tamiro
