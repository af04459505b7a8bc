// The machines' shared suite (tests/platform/suite/backend_suite.h) on the
// Windows host machine: COM1 is a COM port of wine whose other end, joined
// by a pseudo-terminal pair, is a second COM port this test opens as the
// far end (TAMIRO_TEST_PAIR names both, "COM12 COM13" in CI; run through
// tests/platform/win32/run_under_wine.sh com-port). wine gives such a
// port no modem lines, so CTS and DSR read up; COM2-COM4 name ports that
// do not exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "platform/host/host_clock.h"
#include "platform/host/host_pc.h"
#include "platform/host/host_serial_device.h"
#include "tests/platform/suite/backend_suite.h"
#include "tests/support/temp_dir.h"

namespace tamiro::testing {
namespace {

// The two COM ports of TAMIRO_TEST_PAIR: the machine's COM1 and its far end.
void test_pair(std::string& com1, std::string& far_end) {
  const char* pair = std::getenv("TAMIRO_TEST_PAIR");
  std::istringstream words(pair != nullptr ? pair : "");
  words >> com1 >> far_end;
}

HostPcOptions options_for(const std::string& com1) {
  HostPcOptions options;
  options.devices = {com1, "COM21", "COM22", "COM23"};
  options.lock_wait_ms = 200;
  return options;
}

class Win32HostBackend final : public Backend {
 public:
  Win32HostBackend() : pc_(dir_.path(), options_for(com1())) {
    std::string reason;
    if (far_end_name_.empty()) {
      ADD_FAILURE() << "TAMIRO_TEST_PAIR names no pair of COM ports";
    } else if (!far_.open(HostSerialDevice::system_path(far_end_name_), 1000, reason)) {
      ADD_FAILURE() << far_end_name_ << ": " << reason;
    }
  }

  Platform& pc() override { return pc_; }
  bool interrupts_enabled() override { return pc_.interrupts_enabled(); }
  InterruptHandler default_handler() override { return pc_.default_handler(); }
  std::filesystem::path root() const override { return dir_.path(); }
  // The far end's bytes go out at once: the delay is the other machines'
  // way to make them come while the machine waits, and no case needs the
  // bytes to be late (one handle is never written and read at once).
  void send(std::string_view bytes, unsigned /*delay_ms*/) override {
    for (char c : bytes) far_.write_byte(static_cast<std::uint8_t>(c), 1000);
  }
  std::string received(std::size_t count) override {
    const std::uint64_t deadline = monotonic_now_ns() + 5'000'000'000ull;
    while (got_.size() < count && far_.is_open()) {
      std::uint8_t buffer[256];
      const std::size_t n = far_.read_some(buffer, sizeof buffer);
      got_.append(reinterpret_cast<const char*>(buffer), n);
      if (n > 0) continue;
      const std::uint64_t now = monotonic_now_ns();
      if (now >= deadline) break;
      HostSerialDevice* devices[] = {&far_};
      bool ready[1] = {false};
      HostSerialDevice::wait_for_input(devices, ready, 1, std::min(deadline, now + 50'000'000ull));
    }
    return got_;
  }

 private:
  const std::string& com1() {
    test_pair(com1_name_, far_end_name_);
    return com1_name_;
  }

  std::string com1_name_;
  std::string far_end_name_;
  TempDir dir_;
  HostSerialDevice far_;
  HostPc pc_;
  std::string got_;
};

INSTANTIATE_TEST_SUITE_P(Win32Host, BackendTest,
                         ::testing::Values(BackendCase{"HostPcOnAComPortOfWine",
                                                       [] {
                                                         return std::unique_ptr<Backend>(
                                                             std::make_unique<Win32HostBackend>());
                                                       }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamiro::testing
