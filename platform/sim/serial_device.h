// The far end of a simulated serial line.
//
// A SerialDevice is what sits on the other side of a COM port of the
// simulated PC: the scripted printer of the tests, or the built-in printer
// emulator. The PC's UART hands it every byte it transmits, at the virtual
// time the byte's stop bit has gone out; the device answers through the
// SerialLine it was attached to, which carries its bytes to the UART at the
// line's rate and lets it drive CTS and DSR.
//
// Times are virtual nanoseconds since the simulated PC was built.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace tamiro {

class SerialLine {
 public:
  virtual ~SerialLine() = default;
  // The virtual time now.
  virtual std::uint64_t now_ns() const = 0;
  // The time one character takes on the line at its programmed rate and
  // framing (1,041,667 ns for 8N1 at 9600 baud).
  virtual std::uint64_t character_time_ns() const = 0;
  // Queues bytes towards the PC. They go out back to back; the first starts
  // at `start_ns` or when the line is free, whichever is later. A byte is
  // in the UART's receiver when its stop bit has arrived.
  virtual void send(std::string_view bytes, std::uint64_t start_ns) = 0;
  void send(std::string_view bytes) { send(bytes, now_ns()); }
  // The modem status lines the far end drives.
  virtual void set_cts(bool up) = 0;
  virtual void set_dsr(bool up) = 0;
  virtual void set_dcd(bool up) = 0;
  virtual void set_ri(bool up) = 0;
  // Runs `event` at virtual time `at_ns` (at once when that is now or past,
  // on the next advance of the clock).
  virtual void call_at(std::uint64_t at_ns, std::function<void()> event) = 0;
};

class SerialDevice {
 public:
  virtual ~SerialDevice() = default;
  // The device has been plugged into `line`, which stays valid until the
  // device is unplugged or the PC is destroyed.
  virtual void attached(SerialLine& line) = 0;
  // A byte from the PC has arrived completely, at line.now_ns().
  virtual void received(std::uint8_t byte) = 0;
  // The PC changed DTR or RTS.
  virtual void modem_control(bool /*dtr*/, bool /*rts*/) {}
};

}  // namespace tamiro
