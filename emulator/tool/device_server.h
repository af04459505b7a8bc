// The emulated printer on a serial line that already exists: a tty on
// Linux (a USB-serial adapter on a null-modem cable, the host end of a
// virtual machine's serial port), COMn on Windows (a real port, or one of
// a virtual port pair). "torvi-emu serve --device PATH".
//
// The device is opened as tamiro opens its port (HostSerialDevice: raw,
// 9600 8N1, held exclusively), so a second server, or a tamiro run given
// the same device, finds it in use. The printer's CTS and DSR are what
// the other end reads of this end's RTS and DTR through a null-modem
// cable: both are raised at the start, and RTS (the sender's CTS) drops
// while the printer prints a frame and while a "busy" fault lasts, as on
// the built-in line. A "busy" fault next in line is taken while the line
// is idle, and holds RTS down for its time from then on.
//
// When ServeOptions::next_hold gives a frame to hold back (a replay of a
// trace in which the printer held one), RTS drops after the bytes of it
// that are to come through and stays down for the time given; then the
// next hold is asked for. After each answer, likewise.
//
// A line without modem lines (a pseudo-terminal, a port whose system
// cannot tell them) cannot give CTS: it is said once, in `note`, and
// served; there a busy printer's answer simply waits, as on the
// pseudo-terminal server.
//
// The bytes come at the line's own rate and are taken as read; the answer
// goes out a byte a character time (paced) or all at once. Every wait is
// the device's own wait for input or a sleep, in slices of at most
// kStopSliceMs, after each of which the stop is looked at; nothing spins.
//
// Told per frame, when ServeOptions::log is set: the frame and the answer,
// as the pseudo-terminal server tells them, and the gaps between the
// frame's bytes as this end received them ("received; gaps A-B ms, median
// C ms"), which a wire keeps near a character time and a virtual line may
// not.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "emulator/tool/pty_server.h"

namespace tamiro::emulator {

// What the server needs of its line, so that tests can stand a line with
// modem lines in for a device.
class ServedLine {
 public:
  virtual ~ServedLine() = default;
  virtual bool has_modem_lines() const = 0;
  // modem::kRts or modem::kDtr (platform/host/host_serial_device.h).
  virtual void set_modem_line(int line, bool up) = 0;
  virtual std::size_t read_some(std::uint8_t* buffer, std::size_t size) = 0;
  virtual bool write_byte(std::uint8_t byte, unsigned timeout_ms) = 0;
  // Waits for a byte until the monotonic clock reads `wake_ns`: 1 when one
  // may be read, 0 when the time came, -1 when the wait failed.
  virtual int wait_for_input(std::uint64_t wake_ns) = 0;
};

inline constexpr unsigned kStopSliceMs = 100;

class DeviceServer {
 public:
  // Opens the device `path` ("COM3" on Windows). On failure `problem` says
  // why; `in_use` is set when another program holds the device.
  static std::unique_ptr<DeviceServer> open(const std::string& path, ServeOptions options,
                                            std::string& problem, bool& in_use);
  // A server on a line of the caller's (tests).
  static std::unique_ptr<DeviceServer> on_line(std::unique_ptr<ServedLine> line,
                                               const std::string& name, ServeOptions options,
                                               std::string& problem);
  ~DeviceServer();
  DeviceServer(const DeviceServer&) = delete;
  DeviceServer& operator=(const DeviceServer&) = delete;

  const std::string& device() const { return device_; }
  bool has_modem_lines() const { return line_->has_modem_lines(); }
  // Serves until `stop_asked` says so. False when the line failed
  // (problem() says why).
  bool serve(const std::function<bool()>& stop_asked);
  const std::string& problem() const { return problem_; }

 private:
  DeviceServer(std::unique_ptr<ServedLine> line, std::string device, ServeOptions options,
               std::unique_ptr<TorviPrinter> printer);
  struct Frame;
  // Waits until `deadline_ns`, looking at the stop every slice; false when
  // the stop came first.
  bool wait_until_ns(std::uint64_t deadline_ns);
  // The printer's CTS, as this end's RTS.
  void set_cts(bool up);
  void answer(const Answer& answer, std::uint64_t received_ns);
  void log_frame(const Frame& frame, bool good, const Answer& answer);
  // Takes the next hold, if any, once the line is free from `free_ns`.
  void arm_hold(std::uint64_t free_ns);
  void start_hold(std::uint64_t now_ns);
  std::int64_t local_ms(std::uint64_t monotonic_ns) const;

  std::unique_ptr<ServedLine> line_;
  std::string device_;
  ServeOptions options_;
  std::unique_ptr<TorviPrinter> printer_;
  const std::function<bool()>* stop_asked_ = nullptr;
  bool stopped_ = false;
  // RTS held down for a busy fault taken while idle, until this time.
  std::uint64_t busy_until_ns_ = 0;
  // A frame to hold back: after hold_->bytes more bytes, RTS goes down
  // until hold_until_ns_ (nought: no hold under way).
  std::optional<CtsHold> hold_;
  std::size_t hold_bytes_in_ = 0;
  std::uint64_t hold_from_ns_ = 0;
  std::uint64_t hold_until_ns_ = 0;
  std::string problem_;
  std::uint64_t anchor_ns_ = 0;
  std::int64_t anchor_local_ms_ = 0;
};

}  // namespace tamiro::emulator
