#include "emulator/tool/device_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include "emulator/text_format.h"
#include "platform/host/host_clock.h"
#include "platform/host/host_lock_file.h"
#include "platform/host/host_serial_device.h"
#include "wire/protocol.h"
#include "wire/trace_line.h"

namespace tamiro::emulator {

namespace {

// A write waits this long for room in the device's queue.
constexpr unsigned kWriteWaitMs = 1000;

// A host serial device as the server's line.
class DeviceLine final : public ServedLine {
 public:
  bool open(const std::string& path, std::string& reason) {
    return device_.open(HostSerialDevice::system_path(path), 0, reason);
  }
  bool has_modem_lines() const override { return device_.has_modem_lines(); }
  void set_modem_line(int line, bool up) override { device_.set_modem_line(line, up); }
  std::size_t read_some(std::uint8_t* buffer, std::size_t size) override {
    return device_.read_some(buffer, size);
  }
  bool write_byte(std::uint8_t byte, unsigned timeout_ms) override {
    return device_.write_byte(byte, timeout_ms);
  }
  int wait_for_input(std::uint64_t wake_ns) override {
    HostSerialDevice* devices[1] = {&device_};
    bool ready[1] = {false};
    return HostSerialDevice::wait_for_input(devices, ready, 1, wake_ns);
  }

 private:
  HostSerialDevice device_;
};

std::string milliseconds(std::uint64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ns) / 1e6);
  return text;
}

}  // namespace

// The frame being received: its bytes' times as read, for the log.
struct DeviceServer::Frame {
  ReceivedFrame received;
  std::uint64_t began_ns = 0;
  std::uint64_t ended_ns = 0;
  std::vector<std::uint64_t> gaps_ns;  // between consecutive bytes, as read
};

std::unique_ptr<DeviceServer> DeviceServer::open(const std::string& path, ServeOptions options,
                                                 std::string& problem, bool& in_use) {
  in_use = false;
  auto line = std::make_unique<DeviceLine>();
  std::string reason;
  if (!line->open(path, reason)) {
    in_use = reason == kHeldByAnotherRun;
    problem = in_use ? path + " is in use by another program (a tamiro run, or another server)"
                     : "cannot open " + path + ": " + reason;
    return nullptr;
  }
  return on_line(std::move(line), path, std::move(options), problem);
}

std::unique_ptr<DeviceServer> DeviceServer::on_line(std::unique_ptr<ServedLine> line,
                                                    const std::string& name, ServeOptions options,
                                                    std::string& problem) {
  std::unique_ptr<TorviPrinter> printer;
  if (!options.responder) {
    printer = TorviPrinter::open(options.printer, problem);
    if (!printer) return nullptr;
  }
  std::unique_ptr<DeviceServer> server(
      new DeviceServer(std::move(line), name, std::move(options), std::move(printer)));
  // The printer is on and ready: DSR and CTS up.
  server->line_->set_modem_line(modem::kDtr, true);
  server->set_cts(true);
  return server;
}

DeviceServer::DeviceServer(std::unique_ptr<ServedLine> line, std::string device,
                           ServeOptions options, std::unique_ptr<TorviPrinter> printer)
    : line_(std::move(line)),
      device_(std::move(device)),
      options_(std::move(options)),
      printer_(std::move(printer)) {
  const auto wall = std::chrono::system_clock::now();
  anchor_ns_ = monotonic_now_ns();
  anchor_local_ms_ = trace_line::local_ms(wall, trace_line::local_offset_ms(wall));
}

DeviceServer::~DeviceServer() {
  // The printer goes away: its CTS and DSR drop.
  set_cts(false);
  line_->set_modem_line(modem::kDtr, false);
}

void DeviceServer::set_cts(bool up) { line_->set_modem_line(modem::kRts, up); }

std::int64_t DeviceServer::local_ms(std::uint64_t monotonic_ns) const {
  return anchor_local_ms_ + static_cast<std::int64_t>(monotonic_ns - anchor_ns_) / 1'000'000;
}

bool DeviceServer::wait_until_ns(std::uint64_t deadline_ns) {
  for (;;) {
    if (stop_asked_ != nullptr && (*stop_asked_)()) {
      stopped_ = true;
      return false;
    }
    const std::uint64_t now = monotonic_now_ns();
    if (now >= deadline_ns) return true;
    sleep_until_ns(std::min<std::uint64_t>(deadline_ns, now + kStopSliceMs * 1'000'000ull));
  }
}

void DeviceServer::answer(const Answer& answer, std::uint64_t received_ns) {
  const std::uint64_t free_at = received_ns + answer.hold_ns();
  // While it prints (and while a busy fault lasts) the printer holds CTS
  // down; the answer follows once it is up again.
  const bool hold = free_at > monotonic_now_ns() && line_->has_modem_lines();
  if (hold) set_cts(false);
  const bool waited = wait_until_ns(free_at);
  if (hold) set_cts(true);
  if (!waited) return;
  const std::uint64_t start = monotonic_now_ns();
  for (std::size_t k = 0; k < answer.bytes.size(); ++k) {
    if (options_.paced) sleep_until_ns(start + k * options_.character_ns);
    if (!line_->write_byte(static_cast<std::uint8_t>(answer.bytes[k]), kWriteWaitMs)) {
      problem_ = "cannot write to " + device_;
      return;
    }
  }
}

void DeviceServer::log_frame(const Frame& frame, bool good, const Answer& answer) {
  if (!options_.log) return;
  constexpr std::string_view kSide = "torvi-emu";
  const std::int64_t now = local_ms(monotonic_now_ns());
  const std::string bytes =
      good ? protocol::build_frame(frame.received.id, frame.received.text) : std::string();
  std::string outcome =
      good ? "good" : "bad frame of " + std::to_string(frame.received.size) + " bytes";
  if (!frame.gaps_ns.empty()) {
    std::vector<std::uint64_t> gaps = frame.gaps_ns;
    std::sort(gaps.begin(), gaps.end());
    outcome += "; received, gaps " + milliseconds(gaps.front()) + "-" + milliseconds(gaps.back()) +
               " ms, median " + milliseconds(gaps[gaps.size() / 2]) + " ms";
  }
  options_.log(trace_line::frame(now, kSide, "frame", local_ms(frame.began_ns),
                                 local_ms(frame.ended_ns), bytes, outcome));
  const std::uint64_t start = frame.ended_ns + answer.hold_ns();
  const std::uint64_t per_byte = options_.paced ? options_.character_ns : 0;
  std::string what;
  if (answer.bytes.empty()) {
    what = "no answer";
  } else if (answer.bytes == nak_bytes()) {
    what = "NAK";
  } else {
    what = "error " + digits(answer.error, 2) + ", printing " +
           std::to_string(answer.delay_ns / 1'000'000) + " ms";
    if (answer.busy_ns != 0)
      what += ", busy " + std::to_string(answer.busy_ns / 1'000'000) + " ms more";
  }
  if (!line_->has_modem_lines() && answer.hold_ns() != 0)
    what += ", CTS not given (no modem lines)";
  options_.log(trace_line::frame(now, kSide, "answer", local_ms(start),
                                 local_ms(start + answer.bytes.size() * per_byte), answer.bytes,
                                 what));
}

void DeviceServer::arm_hold(std::uint64_t free_ns) {
  hold_.reset();
  hold_bytes_in_ = 0;
  if (!options_.next_hold || !line_->has_modem_lines()) return;
  hold_ = options_.next_hold();
  hold_from_ns_ = free_ns;
  if (hold_ && hold_->bytes == 0) start_hold(monotonic_now_ns());
}

void DeviceServer::start_hold(std::uint64_t now_ns) {
  hold_until_ns_ = std::max(now_ns, hold_from_ns_) + hold_->ns;
  hold_.reset();
  set_cts(false);
}

bool DeviceServer::serve(const std::function<bool()>& stop_asked) {
  stop_asked_ = &stop_asked;
  stopped_ = false;
  FrameReceiver receiver;
  Frame frame;
  std::uint64_t last_read_ns = 0;
  std::uint64_t next_fault_look_ns = 0;
  std::uint8_t buffer[512];
  arm_hold(monotonic_now_ns());
  for (;;) {
    if (stop_asked()) return true;
    std::uint64_t now = monotonic_now_ns();
    // A frame held back: CTS up again once its time is over.
    if (hold_until_ns_ != 0 && now >= hold_until_ns_) {
      hold_until_ns_ = 0;
      set_cts(true);
      arm_hold(now);
    }
    // A busy fault next in line, while the line is idle: CTS down for its
    // time from now (a line without CTS leaves it for the next frame).
    if (printer_ && line_->has_modem_lines() && !receiver.inside_frame()) {
      if (busy_until_ns_ != 0 && now >= busy_until_ns_) {
        busy_until_ns_ = 0;
        set_cts(true);
      }
      if (busy_until_ns_ == 0 && now >= next_fault_look_ns) {
        next_fault_look_ns = now + 1'000'000'000ull;
        if (const std::uint64_t busy = printer_->take_busy_fault(); busy != 0) {
          set_cts(false);
          busy_until_ns_ = monotonic_now_ns() + busy;
        }
      }
    }
    std::uint64_t wake = now + std::uint64_t{kStopSliceMs} * 1'000'000u;
    if (busy_until_ns_ != 0) wake = std::min(wake, busy_until_ns_);
    if (hold_until_ns_ != 0) wake = std::min(wake, hold_until_ns_);
    const int ready = line_->wait_for_input(wake);
    if (ready < 0) {
      // The system could not wait: sleep the slice instead.
      sleep_until_ns(wake);
      continue;
    }
    if (ready == 0) continue;
    const std::size_t n = line_->read_some(buffer, sizeof buffer);
    if (n == 0) {
      // Ready without a byte: the other end has gone (a pseudo-terminal's
      // master closed, an adapter unplugged). Wait the slice, not at once.
      sleep_until_ns(wake);
      continue;
    }
    now = monotonic_now_ns();
    for (std::size_t i = 0; i < n; ++i) {
      const bool was_inside = receiver.inside_frame();
      // The bytes of a frame to hold back that came through then: CTS
      // down after them.
      if (hold_ && ++hold_bytes_in_ >= hold_->bytes) start_hold(now);
      const FrameReceiver::Event event = receiver.take(buffer[i], now);
      if (!was_inside && receiver.inside_frame()) {
        frame = Frame{};
        frame.began_ns = now;
      } else if (was_inside) {
        // Bytes of one read came together: their gap is nought.
        frame.gaps_ns.push_back(i == 0 ? now - last_read_ns : 0);
      }
      if (event == FrameReceiver::Event::kNone) continue;
      frame.ended_ns = now;
      frame.received = receiver.frame();
      const bool good = event == FrameReceiver::Event::kFrame;
      const Answer reply = options_.responder ? options_.responder(receiver.frame(), good)
                           : good             ? printer_->on_frame(receiver.frame())
                                              : printer_->on_bad_frame(receiver.frame());
      log_frame(frame, good, reply);
      answer(reply, now);
      if (stopped_) return true;
      if (!problem_.empty()) return false;
      now = monotonic_now_ns();
      // Unpaced, the answer is still on its way: the line is free once its
      // bytes have gone out.
      if (hold_until_ns_ == 0)
        arm_hold(now + (options_.paced ? 0 : reply.bytes.size() * options_.character_ns));
    }
    last_read_ns = now;
  }
}

}  // namespace tamiro::emulator
