/*
 * Carries bytes between a UART and the one device plugged into its line, all in virtual time.
 * Bytes from the device become clock events that hand each one to the UART, while the UART's own
 * bytes and modem outputs go straight to the device. A change of device cancels no event: each
 * carries the generation it was made in and does nothing once that number has moved on.
 */
#include "platform/sim/sim_com_port.h"

#include <algorithm>
#include <utility>

namespace tamiro {

SimComPort::SimComPort(VirtualClock& clock, Uart16550& uart) : clock_(clock), uart_(uart) {}

SimComPort::~SimComPort() = default;

void SimComPort::attach(SerialDevice& device) {
  detach();
  device_ = &device;
  device.attached(*this);
  device.modem_control(uart_.dtr_output(), uart_.rts_output());
}

void SimComPort::detach() {
  device_ = nullptr;
  ++generation_;
  line_free_ns_ = clock_.now_ns();
  cts_ = dsr_ = dcd_ = ri_ = false;
  drive_modem_inputs();
}

void SimComPort::send(std::string_view bytes, std::uint64_t start_ns) {
  if (device_ == nullptr) return;
  // With 1,041,667 ns per character, two bytes sent at 0 on a free line arrive at 1,041,667 and
  // 2,083,334. line_free_ns_ keeps the latter, so a second send() queues behind them.
  std::uint64_t at = std::max({start_ns, clock_.now_ns(), line_free_ns_});
  std::uint64_t character = uart_.character_time_ns();
  std::uint64_t generation = generation_;
  for (char c : bytes) {
    at += character;
    auto byte = static_cast<std::uint8_t>(c);
    clock_.schedule(at, [this, generation, byte] {
      if (generation == generation_) uart_.receive_from_line(byte);
    });
  }
  line_free_ns_ = at;
}

void SimComPort::set_cts(bool up) {
  cts_ = up;
  drive_modem_inputs();
}

void SimComPort::set_dsr(bool up) {
  dsr_ = up;
  drive_modem_inputs();
}

void SimComPort::set_dcd(bool up) {
  dcd_ = up;
  drive_modem_inputs();
}

void SimComPort::set_ri(bool up) {
  ri_ = up;
  drive_modem_inputs();
}

void SimComPort::call_at(std::uint64_t at_ns, std::function<void()> event) {
  std::uint64_t generation = generation_;
  clock_.schedule(at_ns, [this, generation, event = std::move(event)] {
    if (generation == generation_) event();
  });
}

void SimComPort::drive_modem_inputs() { uart_.set_modem_inputs(cts_, dsr_, ri_, dcd_); }

void SimComPort::transmit(std::uint8_t byte) {
  if (device_ != nullptr) device_->received(byte);
}

void SimComPort::modem_outputs(bool dtr, bool rts) {
  if (device_ != nullptr) device_->modem_control(dtr, rts);
}

}  // namespace tamiro
