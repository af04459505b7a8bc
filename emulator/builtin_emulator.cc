#include "emulator/builtin_emulator.h"

#include <utility>

#include "emulator/line.h"
#include "platform/host/host_lock_file.h"

namespace tamiro::emulator {

namespace {

class BuiltinPrinter final : public SerialDevice {
 public:
  BuiltinPrinter(std::unique_ptr<HostLockFile> lock, std::unique_ptr<TorviPrinter> printer)
      : lock_(std::move(lock)), printer_(std::move(printer)) {}

  void attached(SerialLine& line) override {
    line_ = &line;
    line.set_dsr(true);
    std::uint64_t busy = printer_->take_busy_fault();
    if (busy == 0) {
      line.set_cts(true);
      return;
    }
    // Busy: the printer holds CTS low, so the PC sends nothing.
    line.set_cts(false);
    line.call_at(line.now_ns() + busy, [this] { line_->set_cts(true); });
  }

  void received(std::uint8_t byte) override {
    if (line_ == nullptr) return;
    std::uint64_t now = line_->now_ns();
    FrameReceiver::Event event = receiver_.take(byte, now);
    if (event == FrameReceiver::Event::kNone) return;
    Answer answer = event == FrameReceiver::Event::kFrame
                        ? printer_->on_frame(receiver_.frame())
                        : printer_->on_bad_frame(receiver_.frame());
    // While it prints (and while a "busy" fault lasts) the printer holds
    // CTS low, so the PC's sender waits before each byte; the answer
    // follows the moment CTS is up again.
    const std::uint64_t free_at = now + answer.hold_ns();
    if (free_at > now) {
      line_->set_cts(false);
      line_->call_at(free_at, [this] { line_->set_cts(true); });
    }
    if (!answer.bytes.empty()) line_->send(answer.bytes, free_at);
  }

 private:
  std::unique_ptr<HostLockFile> lock_;  // first made, last gone
  std::unique_ptr<TorviPrinter> printer_;
  SerialLine* line_ = nullptr;
  FrameReceiver receiver_;
};

}  // namespace

std::unique_ptr<SerialDevice> make_builtin_printer(const PrinterOptions& options,
                                                   std::string& problem) {
  auto lock = std::make_unique<HostLockFile>();
  // Appending with += adds no separator: "a.db" gives "a.db.lock" beside it.
  std::filesystem::path lock_file = options.database;
  lock_file += ".lock";
  if (!lock->take(lock_file, options.lock_wait_ms, problem)) return nullptr;
  auto printer = TorviPrinter::open(options, problem);
  if (!printer) return nullptr;
  return std::make_unique<BuiltinPrinter>(std::move(lock), std::move(printer));
}

// The problem text is dropped, so the caller sees only null.
std::unique_ptr<SerialDevice> make_builtin_printer() {
  std::string problem;
  return make_builtin_printer(PrinterOptions{}, problem);
}

}  // namespace tamiro::emulator
