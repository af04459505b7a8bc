// One COM port's line on the simulated PC: the serial line between the
// port's UART (on the board, platform/pc/pc_board.h) and the far-end device
// plugged into it.
//
// The port is the device's SerialLine: bytes the device sends travel at the
// UART's programmed rate, back to back, and are handed to the UART when
// their stop bit has arrived; the device's modem lines go to the UART's
// modem status inputs (all down while nothing is plugged in). Bytes the UART
// transmits reach the device's received() when their stop bit has left.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/pc/uart16550.h"
#include "platform/pc/virtual_clock.h"
#include "platform/sim/serial_device.h"

namespace tamiro {

class SimComPort final : public SerialLine, public Uart16550::Wiring {
 public:
  // The clock and the UART must outlive the port; the board's clock is the
  // UART's own, so the line's bytes and the chip's events share one time.
  SimComPort(VirtualClock& clock, Uart16550& uart);
  ~SimComPort() override;
  SimComPort(const SimComPort&) = delete;
  SimComPort& operator=(const SimComPort&) = delete;

  Uart16550& uart() { return uart_; }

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

  // Uart16550::Wiring (the board forwards the UART's line to it)
  void transmit(std::uint8_t byte) override;
  void modem_outputs(bool dtr, bool rts) override;
  void interrupt(bool) override {}  // the board drives the 8259

 private:
  void drive_modem_inputs();

  VirtualClock& clock_;
  Uart16550& uart_;
  SerialDevice* device_ = nullptr;
  // Bumped on every attach and detach, so that bytes and events of an
  // earlier device are dropped when they come due.
  std::uint64_t generation_ = 0;
  std::uint64_t line_free_ns_ = 0;  // when the far end's last queued byte is in
  bool cts_ = false;
  bool dsr_ = false;
  bool dcd_ = false;
  bool ri_ = false;
};

}  // namespace tamiro
