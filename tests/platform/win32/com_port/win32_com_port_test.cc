// The Win32 serial device and host machine on a real COM port of wine: the
// port named by TAMIRO_TEST_COM (COM5 in CI), which WINEPREFIX/dosdevices
// links to the pseudo-terminal of a Linux torvi-emu. They are a binary of
// their own (tamiro_com_port_tests.exe), run only through
// tests/platform/win32/run_under_wine.sh com-port, inside the sandbox that
// hides the machine's own serial devices.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/host/host_clock.h"
#include "platform/host/host_lock_file.h"
#include "platform/host/host_pc.h"
#include "platform/host/host_serial_device.h"
#include "platform/pc/pc_hardware.h"
#include "wire/protocol.h"

namespace tamiro {
namespace {

std::string test_port() {
  const char* port = std::getenv("TAMIRO_TEST_COM");
  return port != nullptr ? port : "";
}

class ComPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (port.empty()) GTEST_FAIL() << "TAMIRO_TEST_COM names no COM port";
    std::string reason;
    ASSERT_TRUE(device->open(HostSerialDevice::system_path(port), 1000, reason)) << reason;
  }

  // Sends a status query and reads the printer's whole reply (up to the
  // two check bytes after ETX), waiting on the device between bytes.
  std::string status_query() {
    const std::string frame = protocol::build_frame("0001", "241");
    for (char c : frame) {
      if (!device->write_byte(static_cast<std::uint8_t>(c), 1000)) return "write failed";
    }
    std::string reply;
    const std::uint64_t deadline = monotonic_now_ns() + 5'000'000'000ull;
    std::size_t etx = std::string::npos;
    while (monotonic_now_ns() < deadline && (etx == std::string::npos || reply.size() < etx + 3)) {
      HostSerialDevice* devices[] = {device.get()};
      bool ready[1];
      HostSerialDevice::wait_for_input(devices, ready, 1, deadline);
      std::uint8_t buffer[64];
      std::size_t n = device->read_some(buffer, sizeof buffer);
      reply.append(reinterpret_cast<const char*>(buffer), n);
      etx = reply.find(static_cast<char>(protocol::kEtx));
    }
    return reply;
  }

  std::string port = test_port();
  std::unique_ptr<HostSerialDevice> device = std::make_unique<HostSerialDevice>();
};

TEST_F(ComPortTest, OnComPortNamesMapToTheDeviceNamespace) {
  EXPECT_EQ(HostSerialDevice::system_path("COM5"), "\\\\.\\COM5");
  EXPECT_EQ(HostSerialDevice::system_path("com12"), "\\\\.\\COM12");
  EXPECT_EQ(HostSerialDevice::system_path("\\\\.\\COM12"), "\\\\.\\COM12");
  EXPECT_EQ(HostSerialDevice::system_path("/dev/ttyS0"), "\\\\.\\COM1");
  EXPECT_EQ(HostSerialDevice::system_path("/dev/ttyS3"), "\\\\.\\COM4");
  EXPECT_EQ(HostSerialDevice::system_path("COMX"), "COMX");
  // Without [PORTAS], the names shown (the trace's) are the ones opened.
  EXPECT_EQ(default_com_devices(), (std::array<std::string, 4>{"\\\\.\\COM1", "\\\\.\\COM2",
                                                               "\\\\.\\COM3", "\\\\.\\COM4"}));
  for (const std::string& name : default_com_devices()) {
    EXPECT_EQ(HostSerialDevice::system_path(name), name);
  }
}

TEST_F(ComPortTest, OnComPortAQueryIsAnsweredAndTheWaitEndsOnTheByte) {
  EXPECT_TRUE(device->is_open());
  EXPECT_TRUE(device->apply(LineSettings{}));
  const std::string reply = status_query();
  // The wait ended on the reply (it came whole), not on its bound.
  ASSERT_GE(reply.size(), 5u) << reply;
  EXPECT_EQ(reply.front(), static_cast<char>(protocol::kDc4));
  EXPECT_NE(reply.find(static_cast<char>(protocol::kStx)), std::string::npos);
  EXPECT_TRUE(device->output_drained());
}

TEST_F(ComPortTest, OnComPortAWaitWithNothingComingLastsItsTime) {
  device->discard_input();
  HostSerialDevice* devices[] = {device.get()};
  bool ready[1];
  const std::uint64_t start = monotonic_now_ns();
  EXPECT_EQ(HostSerialDevice::wait_for_input(devices, ready, 1, start + 150'000'000), 0);
  EXPECT_GE(monotonic_now_ns() - start, 150'000'000u);
  EXPECT_FALSE(ready[0]);
}

// Another run is another process; a thread of its own stands for it here
// (the port's mutex belongs to the thread that took it).
TEST_F(ComPortTest, OnComPortASecondOpenerFindsThePortHeld) {
  bool opened = true;
  std::string reason;
  std::uint64_t waited = 0;
  std::thread other([&] {
    HostSerialDevice second;
    const std::uint64_t start = monotonic_now_ns();
    opened = second.open(HostSerialDevice::system_path(port), 200, reason);
    waited = monotonic_now_ns() - start;
  });
  other.join();
  EXPECT_FALSE(opened);
  EXPECT_EQ(reason, kHeldByAnotherRun);
  EXPECT_GE(waited, 200'000'000u);
}

TEST_F(ComPortTest, OnComPortThePortIsFreeAgainOnceClosed) {
  device.reset();
  bool opened = false;
  std::string reason;
  std::thread other([&] {
    HostSerialDevice second;
    opened = second.open(HostSerialDevice::system_path(port), 200, reason);
  });
  other.join();
  EXPECT_TRUE(opened) << reason;
}

// Wine answers GetCommModemStatus on a pseudo-terminal with "not
// supported": the port then has no modem lines, and CTS and DSR read up.
TEST(ComPortMachine, OnComPortWithoutModemLinesTheHostReadsCtsAndDsrUp) {
  HostPcOptions options;
  options.devices = {test_port(), "COM98", "COM97", "COM96"};
  HostPc pc(".", options);
  std::string problem;
  ASSERT_TRUE(pc.serial_port_usable(0, problem)) << problem;
  const std::uint8_t msr = pc.port_in(pc::kComBases[0] + uart::UART_MSR);
  EXPECT_EQ(msr & (uart::UART_MSR_CTS | uart::UART_MSR_DSR),
            uart::UART_MSR_CTS | uart::UART_MSR_DSR);
  // Line status: the transmitter is empty, nothing waits.
  EXPECT_EQ(pc.port_in(pc::kComBases[0] + uart::UART_LSR) & uart::UART_LSR_THRE,
            uart::UART_LSR_THRE);
}

TEST(ComPortNames, OnComPortAMissingPortIsNamedWithTheSystemsReason) {
  HostPcOptions options;
  options.devices = {"COM42", "COM43", "COM44", "COM45"};
  HostPc pc(".", options);
  std::string problem;
  EXPECT_FALSE(pc.serial_port_usable(0, problem));
  EXPECT_EQ(problem.rfind("COM1 (\\\\.\\COM42): ", 0), 0u) << problem;
  EXPECT_GT(problem.size(), std::string("COM1 (\\\\.\\COM42): ").size());
}

}  // namespace
}  // namespace tamiro
