// The host machine's COM ports on a pseudo-terminal: opening the device,
// the UART registers, the BIOS serial service and the waits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/host/host_clock.h"
#include "platform/host/host_line.h"
#include "platform/host/host_pc.h"
#include "platform/pc/pc_hardware.h"
#include "platform/pc/uart16550.h"
#include "platform/pc/virtual_clock.h"
#include "tests/support/posix/pty_peer.h"
#include "tests/support/temp_dir.h"

namespace tamiro {
namespace {

using namespace std::chrono_literals;
using testing::PtyPeer;
using testing::TempDir;

constexpr std::uint16_t kCom1 = 0x3F8;
constexpr std::uint16_t kCom2 = 0x2F8;
constexpr std::uint16_t kRbr = 0, kIer = 1, kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6, kScr = 7;

// Devices that no test may open for real: every port not under test points
// at a path that does not exist.
HostPcOptions options_for(const std::string& com1, unsigned lock_wait_ms = 200) {
  HostPcOptions options;
  options.devices = {com1, "/nonexistent/tamiro-com2", "/nonexistent/tamiro-com3",
                     "/nonexistent/tamiro-com4"};
  options.lock_wait_ms = lock_wait_ms;
  return options;
}

std::uint64_t thread_cpu_us() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return static_cast<std::uint64_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000 +
         static_cast<std::uint64_t>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Reads what the port holds through LSR and RBR, waiting for `count` bytes.
std::string receive(HostPc& pc, std::size_t count) {
  std::string got;
  for (int tries = 0; got.size() < count && tries < 50; ++tries) {
    while ((pc.port_in(kCom1 + kLsr) & 0x01) != 0 && got.size() < count) {
      got.push_back(static_cast<char>(pc.port_in(kCom1 + kRbr)));
    }
    if (got.size() < count) pc.wait_for_receive(0, 100);
  }
  return got;
}

class HostSerialTest : public ::testing::Test {
 protected:
  HostSerialTest() : pc(dir.path(), options_for(peer.slave_path())) {}

  void SetUp() override {
    ASSERT_TRUE(peer.ok()) << peer.error();
    std::string problem;
    ASSERT_TRUE(pc.serial_port_usable(0, problem)) << problem;
  }

  TempDir dir;
  PtyPeer peer;
  HostPc pc;
};

TEST(HostSerialOpen, PutsTheDeviceInRawMode9600EightNoneOne) {
  PtyPeer peer;
  ASSERT_TRUE(peer.ok()) << peer.error();
  // A device left cooked by someone else: canonical mode, echo, signals,
  // CR to LF, 1200 baud, 7 bits with parity.
  termios tio{};
  ASSERT_EQ(::tcgetattr(peer.slave_fd(), &tio), 0);
  tio.c_lflag |= ICANON | ECHO | ISIG;
  tio.c_iflag |= ICRNL | IXON;
  tio.c_oflag |= OPOST;
  tio.c_cflag = (tio.c_cflag & ~CSIZE) | CS7 | PARENB;
  ::cfsetospeed(&tio, B1200);
  ::cfsetispeed(&tio, B1200);
  ASSERT_EQ(::tcsetattr(peer.slave_fd(), TCSANOW, &tio), 0);

  TempDir dir;
  HostPc pc(dir.path(), options_for(peer.slave_path()));
  std::string problem;
  ASSERT_TRUE(pc.serial_port_usable(0, problem)) << problem;
  EXPECT_EQ(problem, "");

  ASSERT_EQ(::tcgetattr(peer.slave_fd(), &tio), 0);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(tio.c_iflag & (ICRNL | IXON | IXOFF | ISTRIP), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(tio.c_cc[VMIN], 0);
  EXPECT_EQ(tio.c_cc[VTIME], 0);
  EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B9600));
}

TEST_F(HostSerialTest, EveryByteValuePassesUnchangedBothWays) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));

  for (char c : all) pc.port_out(kCom1 + 0, static_cast<std::uint8_t>(c));
  ASSERT_TRUE(peer.wait_for_bytes(all.size(), 2s));
  EXPECT_EQ(peer.raw(), all);

  peer.send(all);
  EXPECT_EQ(receive(pc, all.size()), all);
}

TEST_F(HostSerialTest, LineStatusAndDataRegister) {
  // Nothing received: THRE and TEMT only; RBR gives its last value (0).
  EXPECT_EQ(pc.port_in(kCom1 + kLsr), 0x60);
  EXPECT_EQ(pc.port_in(kCom1 + kRbr), 0x00);

  peer.send("\x41\x42");
  ASSERT_GT(pc.wait_for_receive(0, 1000), 0u);
  EXPECT_EQ(pc.port_in(kCom1 + kLsr), 0x61);
  EXPECT_EQ(pc.port_in(kCom1 + kRbr), 0x41);
  EXPECT_EQ(pc.port_in(kCom1 + kRbr), 0x42);
  EXPECT_EQ(pc.port_in(kCom1 + kLsr), 0x60);
  // Nothing more waits: the register keeps the last byte.
  EXPECT_EQ(pc.port_in(kCom1 + kRbr), 0x42);
}

TEST_F(HostSerialTest, APseudoTerminalHasCtsAndDsrUpAndIgnoresRtsAndDtr) {
  EXPECT_EQ(pc.port_in(kCom1 + kMsr), 0x30);
  EXPECT_EQ(pc.port_in(kCom1 + kMsr), 0x30);  // no deltas
  pc.port_out(kCom1 + kMcr, 0xEF);
  EXPECT_EQ(pc.port_in(kCom1 + kMcr), 0x0F);  // DTR, RTS, OUT1, OUT2 kept
  pc.port_out(kCom1 + kMcr, 0x00);
  EXPECT_EQ(pc.port_in(kCom1 + kMcr), 0x00);
  EXPECT_EQ(pc.port_in(kCom1 + kMsr), 0x30);
}

TEST_F(HostSerialTest, RegistersKeptAsWritten) {
  pc.port_out(kCom1 + kIer, 0xFF);
  EXPECT_EQ(pc.port_in(kCom1 + kIer), 0x0F);
  pc.port_out(kCom1 + kScr, 0x5A);
  EXPECT_EQ(pc.port_in(kCom1 + kScr), 0x5A);
  pc.port_out(kCom1 + kIer, 0x00);
}

struct LineCase {
  const char* name;
  std::uint8_t bios_parameters;  // the BIOS service's byte, used when divisor is 0
  std::uint16_t divisor;         // else the divisor and LCR as they stand
  std::uint8_t lcr;
  LineSettings line;
  speed_t speed;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class HostLineTest : public ::testing::TestWithParam<LineCase> {};

// The line control and divisor registers, written by the BIOS service's
// initialisation or directly, become the device's line. (A pseudo-terminal
// keeps only the speed and the stop bits of what it is given, so the
// framing is checked as the UART asked for it.)
TEST_P(HostLineTest, ProgramsTheDeviceLine) {
  const LineCase& c = GetParam();
  PtyPeer peer;
  ASSERT_TRUE(peer.ok()) << peer.error();
  VirtualClock clock;
  HostLine* wired = nullptr;
  // The UART's line is the device: its Wiring is the HostLine below.
  struct Forward final : Uart16550::Wiring {
    HostLine** line;
    explicit Forward(HostLine** l) : line(l) {}
    void transmit(std::uint8_t) override {}
    void modem_outputs(bool dtr, bool rts) override { (*line)->modem_outputs(dtr, rts); }
    void line_changed() override { (*line)->line_changed(); }
    void interrupt(bool) override {}
  } forward(&wired);
  Uart16550 uart(clock, forward);
  HostLine line(0, peer.slave_path(), 100, uart);
  wired = &line;
  ASSERT_TRUE(line.open()) << line.problem();
  // The usual sequence, the BIOS service's too: open the latch, write the
  // divisor, close it with the framing.
  std::uint16_t divisor = c.divisor;
  std::uint8_t lcr = c.lcr;
  if (divisor == 0) {
    divisor = pc::kBiosDivisors[c.bios_parameters >> 5];
    lcr = c.bios_parameters & 0x1F;
  }
  uart.write(kLcr, 0x80);
  uart.write(0, static_cast<std::uint8_t>(divisor & 0xFF));
  uart.write(1, static_cast<std::uint8_t>(divisor >> 8));
  EXPECT_EQ(line.line().data_bits, 8);  // nothing reaches the device while the latch is open
  uart.write(kLcr, lcr);
  EXPECT_EQ(uart.read(kLcr), lcr);
  EXPECT_EQ(line.line(), c.line);
  termios tio{};
  ASSERT_EQ(::tcgetattr(peer.slave_fd(), &tio), 0);
  EXPECT_EQ(::cfgetospeed(&tio), c.speed);
  EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.line.stop_bits == 2);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HostLineTest,
    ::testing::Values(LineCase{"Bios9600_8N1", 0xE3, 0, 0, {9600, 8, 'N', 1}, B9600},
                      LineCase{"Bios300_8N1", 0x43, 0, 0, {300, 8, 'N', 1}, B300},
                      LineCase{"Bios110_7E1", 0x1A, 0, 0, {110, 7, 'E', 1}, B110},
                      LineCase{"Bios1200_8O2", 0x8F, 0, 0, {1200, 8, 'O', 2}, B1200},
                      LineCase{"Divisor19200_8N1", 0, 6, 0x03, {19200, 8, 'N', 1}, B19200},
                      LineCase{"Divisor2400_7N1", 0, 48, 0x02, {2400, 7, 'N', 1}, B2400},
                      // 115200 / 5 is no rate the device knows: the speed stays, the
                      // framing is taken.
                      LineCase{"OddDivisorKeepsSpeed", 0, 5, 0x07, {23040, 8, 'N', 2}, B9600}),
    [](const auto& info) { return std::string(info.param.name); });

// A punctual sleep ends on its deadline, never before it, however short,
// also once it has learnt to aim early.
TEST(HostClock, PunctualSleepsNeverEndEarly) {
  for (int i = 0; i < 20; ++i) {
    const std::uint64_t deadline_ns = monotonic_now_ns() + 500'000;
    PunctualSleeper sleeper;
    sleeper.sleep_until(deadline_ns);
    EXPECT_GE(monotonic_now_ns(), deadline_ns);
  }
  PunctualSleeper sleeper;
  for (int i = 0; i < 40; ++i) {
    const std::uint64_t deadline_ns = monotonic_now_ns() + 300'000;
    sleeper.sleep_until(deadline_ns);
    EXPECT_GE(monotonic_now_ns(), deadline_ns);
  }
}

TEST_F(HostSerialTest, WaitsSleepInsteadOfSpinning) {
  // A figure of the CPU time, not of the wall clock: a wait that spins
  // would take all of its 400 ms.
  std::uint64_t cpu_before = thread_cpu_us();
  std::uint64_t waited_us = pc.wait_for_receive(0, 200);
  pc.delay_ms(100);
  for (int i = 0; i < 50; ++i) pc.delay_ms(2);
  EXPECT_GE(waited_us, 200'000u);
  EXPECT_LT(thread_cpu_us() - cpu_before, 40'000u);
}

TEST(HostSerialHangup, AnOtherEndThatHasGoneDoesNotMakeWaitsSpin) {
  TempDir dir;
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  char name[128];
  ASSERT_EQ(::ptsname_r(master, name, sizeof name), 0);
  HostPc pc(dir.path(), options_for(name));
  std::string problem;
  ASSERT_TRUE(pc.serial_port_usable(0, problem)) << problem;
  ::close(master);  // the slave now reads as hung up

  std::uint64_t cpu_before = thread_cpu_us();
  std::uint64_t waited_us = pc.wait_for_receive(0, 200);
  EXPECT_GE(waited_us, 200'000u);
  EXPECT_EQ(pc.port_in(kCom1 + kLsr) & 0x01, 0x00);
  EXPECT_LT(thread_cpu_us() - cpu_before, 40'000u);
}

struct UnreachableCase {
  const char* name;
  std::string (*device)(const TempDir& dir);
  const char* reason;
};
void PrintTo(const UnreachableCase& c, std::ostream* os) { *os << c.name; }

class HostUnreachableTest : public ::testing::TestWithParam<UnreachableCase> {};

TEST_P(HostUnreachableTest, NamesPortDeviceAndReasonAndActsAsAnEmptyLine) {
  TempDir dir;
  dir.write("plain-file", "not a terminal");
  std::filesystem::create_directory(dir.path() / "a-directory");
  std::string device = GetParam().device(dir);
  HostPcOptions options = options_for("/nonexistent/tamiro-com1");
  options.devices[1] = device;
  HostPc pc(dir.path(), options);

  std::string problem;
  EXPECT_FALSE(pc.serial_port_usable(1, problem));
  EXPECT_EQ(problem, "COM2 (" + device + "): " + GetParam().reason);
  EXPECT_EQ(pc.last_error(), problem);

  EXPECT_EQ(pc.port_in(kCom2 + kLsr), 0x60);
  EXPECT_EQ(pc.port_in(kCom2 + kMsr), 0x00);
  pc.port_out(kCom2 + 0, 'x');  // dropped
  // The port table still has its address (filling it opens no device),
  // but for the BIOS service the port is absent: a time-out at once.
  EXPECT_EQ(pc.bios_port_table(1), 0x2F8);
  EXPECT_EQ(pc.bios_serial(2, 0, 1), 0x8000);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, HostUnreachableTest,
    ::testing::Values(
        UnreachableCase{"Missing",
                        [](const TempDir&) { return std::string("/nonexistent/ttyUSB0"); },
                        "No such file or directory"},
        UnreachableCase{"NotATerminal",
                        [](const TempDir& d) { return (d.path() / "plain-file").string(); },
                        "tcgetattr: Inappropriate ioctl for device"},
        UnreachableCase{"ADirectory",
                        [](const TempDir& d) { return (d.path() / "a-directory").string(); },
                        "Is a directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that fails only when written out: its close is the last failure.
TEST(HostPcErrors, AFailedCloseIsTheLastFailure) {
  TempDir dir;
  HostPc pc(dir.path(), options_for("/nonexistent/tamiro-com1"));
  std::string problem;
  EXPECT_FALSE(pc.serial_port_usable(7, problem));
  if (std::filesystem::exists("/dev/full")) {
    std::unique_ptr<File> full = pc.open_file("/dev/full", FileMode::kAppend);
    ASSERT_NE(full, nullptr);
    full->write("006000000");
    EXPECT_FALSE(full->close());
    EXPECT_EQ(pc.last_error(), "/dev/full: No space left on device");
  }
  EXPECT_FALSE(pc.serial_port_usable(0, problem));
  EXPECT_EQ(pc.last_error(), problem);
  EXPECT_EQ(problem, "COM1 (/nonexistent/tamiro-com1): No such file or directory");
}

TEST(HostSerialPorts, PortNumbersOutsideZeroToThree) {
  TempDir dir;
  HostPc pc(dir.path(), options_for("/nonexistent/tamiro-com1"));
  for (int port : {-4, -1, 4}) {
    std::string problem;
    EXPECT_FALSE(pc.serial_port_usable(port, problem));
    EXPECT_EQ(problem,
              "porta " + std::to_string(port) + " inexistente: NUMPORTA deve ser de 0 a 3");
    EXPECT_EQ(pc.bios_port_table(port), 0);
  }
  // Without [PORTAS], COM1-COM4 are Linux's first four serial devices.
  EXPECT_EQ(default_com_devices(),
            (std::array<std::string, 4>{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"}));
  EXPECT_EQ(pc.bios_port_table(0), 0x3F8);
  EXPECT_EQ(pc.bios_port_table(1), 0x2F8);
  EXPECT_EQ(pc.bios_port_table(2), 0x3E8);
  EXPECT_EQ(pc.bios_port_table(3), 0x2E8);
  // Off every UART and the 8259: an empty bus.
  EXPECT_EQ(pc.port_in(0x100), 0xFF);
  // A wait on a port that cannot be used still lasts its time.
  EXPECT_GE(pc.wait_for_receive(7, 50), 50'000u);
}

TEST(HostSerialLock, ASecondRunWaitsThenFailsClearly) {
  PtyPeer peer;
  ASSERT_TRUE(peer.ok()) << peer.error();
  TempDir dir;
  std::string problem;
  auto first = std::make_unique<HostPc>(dir.path(), options_for(peer.slave_path()));
  ASSERT_TRUE(first->serial_port_usable(0, problem)) << problem;

  HostPc second(dir.path(), options_for(peer.slave_path(), 150));
  EXPECT_FALSE(second.serial_port_usable(0, problem));
  EXPECT_EQ(problem, "COM1 (" + peer.slave_path() + "): em uso por outra execu\x87\xC6o");

  // Once the first run has ended the device is free again.
  first.reset();
  HostPc third(dir.path(), options_for(peer.slave_path(), 150));
  EXPECT_TRUE(third.serial_port_usable(0, problem)) << problem;
}

TEST(HostClock, TimeOfDayAndMonotonicClock) {
  TempDir dir;
  HostPc pc(dir.path(), options_for("/nonexistent/tamiro-com1"));
  time_t now = ::time(nullptr);
  tm local{};
  ::localtime_r(&now, &local);
  TimeOfDay t = pc.time_of_day();
  int seconds_of_day = t.hour * 3600 + t.minute * 60 + t.second;
  int expected = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  EXPECT_LE(std::abs(seconds_of_day - expected) % 86399, 2);
  EXPECT_GE(t.hundredths, 0);
  EXPECT_LE(t.hundredths, 99);

  std::uint64_t before = pc.monotonic_us();
  pc.delay_ms(20);
  std::uint64_t after = pc.monotonic_us();
  EXPECT_GE(after - before, 20'000u);
}

}  // namespace
}  // namespace tamiro
