// The machines' shared suite (tests/platform/suite/backend_suite.h) on the host
// machine: COM1 is a pseudo-terminal whose other end is a PtyPeer (CTS and
// DSR read up on it); COM2-COM4 name devices that do not exist.
#include <memory>
#include <string>

#include "platform/host/host_pc.h"
#include "tests/platform/suite/backend_suite.h"
#include "tests/support/posix/pty_peer.h"
#include "tests/support/temp_dir.h"

namespace tamiro::testing {
namespace {

HostPcOptions options_for(const std::string& com1) {
  HostPcOptions options;
  options.devices = {com1, "/nonexistent/tamiro-com2", "/nonexistent/tamiro-com3",
                     "/nonexistent/tamiro-com4"};
  options.lock_wait_ms = 200;
  return options;
}

class HostBackend final : public Backend {
 public:
  HostBackend() : pc_(dir_.path(), options_for(peer_.slave_path())) {}

  Platform& pc() override { return pc_; }
  bool interrupts_enabled() override { return pc_.interrupts_enabled(); }
  InterruptHandler default_handler() override { return pc_.default_handler(); }
  std::filesystem::path root() const override { return dir_.path(); }
  void send(std::string_view bytes, unsigned delay_ms) override {
    peer_.send(bytes, std::chrono::milliseconds(delay_ms));
  }
  std::string received(std::size_t count) override {
    peer_.wait_for_bytes(count, std::chrono::seconds(5));
    return peer_.raw();
  }

 private:
  TempDir dir_;
  PtyPeer peer_;
  HostPc pc_;
};

INSTANTIATE_TEST_SUITE_P(Host, BackendTest,
                         ::testing::Values(BackendCase{"HostPcOnAPseudoTerminal",
                                                       [] {
                                                         return std::unique_ptr<Backend>(
                                                             std::make_unique<HostBackend>());
                                                       }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamiro::testing
