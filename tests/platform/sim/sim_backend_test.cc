// The machines' shared suite (tests/platform/suite/backend_suite.h) on the
// simulated PC: COM1's far end records what arrives and keeps CTS and DSR
// up; COM2-COM4 are absent.
#include <memory>
#include <string>

#include "platform/sim/simulated_pc.h"
#include "tests/platform/suite/backend_suite.h"
#include "tests/support/temp_dir.h"

namespace tamiro::testing {
namespace {

// Raises CTS and DSR as soon as it is plugged in, because a BIOS send would otherwise time out
// waiting for them. `line_` is null until then, so nothing may be sent before the attach.
class FarEnd final : public SerialDevice {
 public:
  void attached(SerialLine& line) override {
    line_ = &line;
    line.set_cts(true);
    line.set_dsr(true);
  }
  void received(std::uint8_t byte) override { bytes.push_back(static_cast<char>(byte)); }

  SerialLine* line_ = nullptr;
  std::string bytes;
};

class SimBackend final : public Backend {
 public:
  SimBackend() : pc_(dir_.path()) {
    pc_.attach(0, far_end_);
    for (int port = 1; port < 4; ++port) pc_.set_port_absent(port);
  }
  // Unplugs the far end while both objects still exist. The members are then destroyed in reverse
  // order, the PC first.
  ~SimBackend() override { pc_.detach(0); }

  Platform& pc() override { return pc_; }
  bool interrupts_enabled() override { return pc_.interrupts_enabled(); }
  InterruptHandler default_handler() override { return pc_.default_handler(); }
  std::filesystem::path root() const override { return dir_.path(); }
  void send(std::string_view bytes, unsigned delay_ms) override {
    // The line takes an absolute time, so the delay is added to the clock. The `ull` makes the
    // product 64-bit: 5000 ms is 5,000,000,000 ns, too large for 32 bits.
    far_end_.line_->send(bytes, pc_.now_ns() + delay_ms * 1'000'000ull);
  }
  std::string received(std::size_t count) override {
    // Moves the clock 1 ms at a time for at most 5 simulated seconds. The result may be shorter
    // than `count` if the time runs out, or longer if more had arrived.
    for (int i = 0; i < 5000 && far_end_.bytes.size() < count; ++i) pc_.advance_ns(1'000'000);
    return far_end_.bytes;
  }

 private:
  TempDir dir_;
  FarEnd far_end_;
  SimulatedPc pc_;
};

INSTANTIATE_TEST_SUITE_P(
    Simulated, BackendTest,
    ::testing::Values(BackendCase{
        "SimulatedPc", [] { return std::unique_ptr<Backend>(std::make_unique<SimBackend>()); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamiro::testing
