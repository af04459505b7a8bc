/*
 * Plays a recorded trace back to the simulated PC as if a printer were on the line. The factory
 * reads the script, takes the lock, opens the store and hands all three to one device. Bytes then
 * arrive one at a time; a completed frame, good or bad, gets its answer from the replay, is
 * stored, and is answered after its hold time. CTS is driven both by that working time and by
 * recorded holds, and the hold for the next frame is armed only once the current answer is due.
 */
#include "emulator/builtin_replay.h"

#include <chrono>
#include <utility>

#include "emulator/line.h"
#include "emulator/replay_script.h"
#include "emulator/store.h"
#include "platform/host/host_lock_file.h"
#include "wire/protocol.h"

namespace tamiro::emulator {

namespace {

class ReplayPrinter final : public SerialDevice {
 public:
  ReplayPrinter(std::unique_ptr<HostLockFile> lock, std::unique_ptr<TorviPrinter> printer,
                Replay replay)
      : lock_(std::move(lock)), printer_(std::move(printer)), replay_(std::move(replay)) {}

  void attached(SerialLine& line) override {
    line_ = &line;
    line.set_dsr(true);
    line.set_cts(true);
    // The first recorded frame may itself have been held back, so a hold is armed before any byte
    // arrives.
    arm_hold(line.now_ns());
  }

  void received(std::uint8_t byte) override {
    if (line_ == nullptr) return;
    const std::uint64_t now = line_->now_ns();
    ++bytes_in_;
    // With a hold after 3 bytes, the third byte lowers CTS. start_hold() clears hold_, so later
    // bytes of the frame do not trigger it again.
    if (hold_ && bytes_in_ >= hold_->bytes) start_hold(now);
    FrameReceiver::Event event = receiver_.take(byte, now);
    if (event == FrameReceiver::Event::kNone) return;
    bytes_in_ = 0;
    const bool good = event == FrameReceiver::Event::kFrame;
    Answer answer = replay_.answer(receiver_.frame(), good);
    keep(receiver_.frame(), good, answer.bytes);
    // CTS low while the printer works, as the built-in printer holds it.
    const std::uint64_t free_at = now + answer.hold_ns();
    if (free_at > now) line_->set_cts(false);
    if (!answer.bytes.empty()) line_->send(answer.bytes, free_at);
    const std::uint64_t done_at = free_at + answer.bytes.size() * line_->character_time_ns();
    // CTS must go up before arm_hold(), which may lower it again at once for a hold after 0 bytes;
    // the reverse order would cancel that hold.
    line_->call_at(free_at, [this, done_at] {
      line_->set_cts(true);
      arm_hold(done_at);
    });
  }

 private:
  // When the next recorded frame was held back, CTS goes down after the
  // bytes of it that went out then (at once when none did).
  void arm_hold(std::uint64_t reply_done_ns) {
    hold_ = replay_.take_hold();
    hold_from_ns_ = reply_done_ns;
    bytes_in_ = 0;
    if (hold_ && hold_->bytes == 0) start_hold(line_->now_ns());
  }

  void start_hold(std::uint64_t now) {
    // The hold counts from the end of the reply if that is still to come: at 5 ms, with the reply
    // done at 8 ms and a hold of 100 ms, CTS rises at 108 ms plus the margin. This reads hold_, so
    // it must precede the reset.
    const std::uint64_t until = std::max(now, hold_from_ns_) + hold_->ns + kHoldMarginNs;
    hold_.reset();
    line_->set_cts(false);
    line_->call_at(until, [this] { line_->set_cts(true); });
  }

  // The exchange in the store, for the live view.
  void keep(const ReceivedFrame& frame, bool good, const std::string& answer) {
    Store& store = printer_->store();
    Exchange e;
    const auto wall = std::chrono::system_clock::now();
    // Stamped with the host's local wall time, not the line's virtual clock.
    e.at_ms = trace_line::local_ms(wall, trace_line::local_offset_ms(wall));
    e.good = good;
    e.frame = good ? protocol::build_frame(frame.id, frame.text) : frame.id + frame.text;
    e.answer = answer;
    // A store failure loses only this record; the caller still sends the answer.
    if (!store.begin()) return;
    if (!store.add_exchange(e) || !store.commit()) store.rollback();
  }

  std::unique_ptr<HostLockFile> lock_;  // first made, last gone
  std::unique_ptr<TorviPrinter> printer_;
  Replay replay_;
  SerialLine* line_ = nullptr;
  FrameReceiver receiver_;
  std::optional<Replay::Hold> hold_;
  std::uint64_t hold_from_ns_ = 0;
  std::size_t bytes_in_ = 0;  // of the frame now arriving
};

}  // namespace

std::unique_ptr<SerialDevice> make_replay_printer(const std::filesystem::path& script,
                                                  const PrinterOptions& options,
                                                  std::function<void(const std::string&)> report,
                                                  std::string& problem) {
  TraceReader reader;
  // Read before the lock is taken, so an unreadable script fails without waiting for another run.
  if (!read_trace_file(script, reader, problem)) return nullptr;
  auto lock = std::make_unique<HostLockFile>();
  std::filesystem::path lock_file = options.database;
  lock_file += ".lock";
  if (!lock->take(lock_file, options.lock_wait_ms, problem)) return nullptr;
  auto printer = TorviPrinter::open(options, problem);
  if (!printer) return nullptr;
  Replay replay(reader.exchanges(), Replay::OnMismatch::kAnswer, std::move(report));
  return std::make_unique<ReplayPrinter>(std::move(lock), std::move(printer), std::move(replay));
}

}  // namespace tamiro::emulator
