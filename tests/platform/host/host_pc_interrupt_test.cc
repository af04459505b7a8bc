// The host machine's 8259, vectors and interrupt flag: the receive
// interrupt of a COM port whose device is a pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/host/host_pc.h"
#include "tests/support/pty_peer.h"
#include "tests/support/temp_dir.h"

namespace tamiro {
namespace {

using namespace std::chrono_literals;
using testing::PtyPeer;
using testing::TempDir;

constexpr std::uint16_t kCom1 = 0x3F8;
constexpr std::uint16_t kIer = 1, kFcr = 2, kMcr = 4, kLsr = 5;
constexpr std::uint8_t kCom1Vector = 0x0C;  // line 4
constexpr std::uint8_t kLine4 = 0x10;

std::uint64_t thread_cpu_us() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return static_cast<std::uint64_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000 +
         static_cast<std::uint64_t>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// A receive routine as the port driver has one: drains the UART, then
// ends the interrupt (unless told not to).
struct Routine {
  HostPc* pc = nullptr;
  bool send_eoi = true;
  int calls = 0;
  bool flag_seen_set = false;
  std::uint64_t first_call_us = 0;
  std::string received;

  static void run(void* context) {
    Routine& r = *static_cast<Routine*>(context);
    if (r.calls++ == 0) r.first_call_us = r.pc->monotonic_us();
    if (r.pc->interrupts_enabled()) r.flag_seen_set = true;
    while (r.pc->port_in(kCom1 + kLsr) & 0x01) {
      r.received.push_back(static_cast<char>(r.pc->port_in(kCom1 + 0)));
    }
    if (r.send_eoi) r.pc->port_out(0x20, 0x20);
  }
};

class HostInterruptTest : public ::testing::Test {
 protected:
  HostInterruptTest() : pc(dir.path(), options()) { routine.pc = &pc; }

  HostPcOptions options() {
    HostPcOptions o;
    o.devices = {peer.slave_path(), "/nonexistent/com2", "/nonexistent/com3", "/nonexistent/com4"};
    return o;
  }

  void SetUp() override {
    ASSERT_TRUE(peer.ok()) << peer.error();
    std::string problem;
    ASSERT_TRUE(pc.serial_port_usable(0, problem)) << problem;
  }

  // What the port driver's open does: vector, OUT2, unmask, IER bit 0.
  void arm() {
    pc.set_vector(kCom1Vector, InterruptHandler{&Routine::run, &routine});
    pc.port_out(kCom1 + kMcr, 0x0B);
    pc.port_out(0x21, pc.port_in(0x21) & ~kLine4);
    pc.port_out(kCom1 + kIer, 0x01);
  }

  // Lets `bytes` arrive with interrupts disabled, so they wait in the port.
  void arrive_held(std::string_view bytes) {
    pc.disable_interrupts();
    peer.send(bytes);
    for (int i = 0; i < 20 && (pc.port_in(kCom1 + kLsr) & 0x01) == 0; ++i) {
      pc.wait_for_receive(0, 100);
    }
  }

  TempDir dir;
  PtyPeer peer;
  HostPc pc;
  Routine routine;
};

TEST_F(HostInterruptTest, StartsLikeAPcAfterItsBios) {
  EXPECT_TRUE(pc.interrupts_enabled());
  EXPECT_EQ(pc.port_in(0x21), 0xB8);
  EXPECT_EQ(pc.get_vector(kCom1Vector), InterruptHandler{});
  InterruptHandler handler{&Routine::run, &routine};
  pc.set_vector(0x0B, handler);
  EXPECT_EQ(pc.get_vector(0x0B), handler);
  pc.port_out(0x21, 0x5A);
  EXPECT_EQ(pc.port_in(0x21), 0x5A);
}

TEST_F(HostInterruptTest, BytesArrivingDuringADelayGoToTheRoutineAtOnce) {
  arm();
  std::uint64_t start = pc.monotonic_us();
  peer.send("abc", 50ms);
  pc.delay_ms(400);
  EXPECT_EQ(routine.received, "abc");
  EXPECT_GE(routine.calls, 1);
  // Taken as they came, not at the end of the delay.
  EXPECT_LT(routine.first_call_us - start, 300'000u);
  EXPECT_GE(pc.monotonic_us() - start, 400'000u);
  // The routine ran with the flag cleared, which its return restored.
  EXPECT_FALSE(routine.flag_seen_set);
  EXPECT_TRUE(pc.interrupts_enabled());
}

TEST_F(HostInterruptTest, HeldWhileTheFlagIsClearAndTakenWhenItIsSet) {
  arm();
  arrive_held("xy");
  pc.delay_ms(20);
  EXPECT_EQ(routine.calls, 0);
  EXPECT_EQ(pc.port_in(kCom1 + kLsr) & 0x01, 0x01);  // still there for the poller
  pc.enable_interrupts();
  EXPECT_EQ(routine.calls, 1);
  EXPECT_EQ(routine.received, "xy");
}

TEST_F(HostInterruptTest, APortAccessWithTheFlagSetTakesAWaitingInterrupt) {
  arm();
  peer.send("q");
  std::this_thread::sleep_for(50ms);  // the byte is in the device, unseen
  EXPECT_EQ(routine.calls, 0);
  pc.port_in(0x21);
  EXPECT_EQ(routine.calls, 1);
  EXPECT_EQ(routine.received, "q");
}

TEST_F(HostInterruptTest, WaitForReceiveWithTheFlagSetLetsTheRoutineTakeTheBytes) {
  arm();
  peer.send("r", 30ms);
  pc.wait_for_receive(0, 300);
  EXPECT_EQ(routine.received, "r");
  EXPECT_EQ(pc.port_in(kCom1 + kLsr) & 0x01, 0x00);
}

// With the FIFO on (trigger level 14, as the port driver sets it), a few
// bytes raise the interrupt only at their character time-out, about four
// character times (4.2 ms at 9600 8N1) after they came; a reply that the
// next exchange is about to poll for is not snatched the moment it lands.
TEST_F(HostInterruptTest, WithTheFifoOnAFewBytesWaitForTheCharacterTimeOut) {
  pc.port_out(kCom1 + kFcr, 0xC7);
  arm();
  arrive_held("abc");
  std::uint64_t seen_us = pc.monotonic_us();
  pc.enable_interrupts();
  if (pc.monotonic_us() - seen_us < 3000) {
    EXPECT_EQ(routine.calls, 0);
  }
  pc.delay_ms(50);
  EXPECT_EQ(routine.calls, 1);
  EXPECT_EQ(routine.received, "abc");
  EXPECT_GE(routine.first_call_us - seen_us, 4000u);
  EXPECT_LT(routine.first_call_us - seen_us, 30'000u);  // woken for it, not at the end
}

TEST_F(HostInterruptTest, WithTheFifoOnTheTriggerLevelRaisesTheInterruptAtOnce) {
  pc.port_out(kCom1 + kFcr, 0xC7);
  arm();
  const std::string bytes = "fourteen bytes+";
  arrive_held(bytes);
  pc.enable_interrupts();
  EXPECT_EQ(routine.calls, 1);
  EXPECT_EQ(routine.received, bytes);
}

struct BlockCase {
  const char* name;
  void (*block)(HostPc& pc);
};
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class HostInterruptBlockedTest : public HostInterruptTest,
                                 public ::testing::WithParamInterface<BlockCase> {};

TEST_P(HostInterruptBlockedTest, NoDeliveryAndTheBytesStayForThePoller) {
  arm();
  GetParam().block(pc);
  peer.send("zz");
  pc.delay_ms(150);
  EXPECT_EQ(routine.calls, 0);
  EXPECT_EQ(pc.port_in(kCom1 + kLsr) & 0x01, 0x01);
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, HostInterruptBlockedTest,
    ::testing::Values(
        BlockCase{"LineMasked", [](HostPc& pc) { pc.port_out(0x21, pc.port_in(0x21) | kLine4); }},
        BlockCase{"Out2Down", [](HostPc& pc) { pc.port_out(kCom1 + kMcr, 0x03); }},
        BlockCase{"ReceiveInterruptOff", [](HostPc& pc) { pc.port_out(kCom1 + kIer, 0x00); }},
        BlockCase{"NoRoutineOnTheVector",
                  [](HostPc& pc) { pc.set_vector(kCom1Vector, InterruptHandler{}); }},
        BlockCase{"FlagClear", [](HostPc& pc) { pc.disable_interrupts(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostInterruptTest, ALineInServiceTakesNothingUntilItsEndOfInterrupt) {
  routine.send_eoi = false;
  arm();
  peer.send("1");
  pc.delay_ms(150);
  EXPECT_EQ(routine.calls, 1);
  peer.send("2");
  pc.delay_ms(150);
  EXPECT_EQ(routine.calls, 1);  // still in service
  EXPECT_EQ(routine.received, "1");
  pc.port_out(0x20, 0x20);  // the end of interrupt comes late
  pc.delay_ms(20);
  EXPECT_EQ(routine.calls, 2);
  EXPECT_EQ(routine.received, "12");
}

// The controller is the simulated PC's 8259: OCW3 selects what port 0x20
// reads, and a specific end of interrupt ends the line it names.
TEST_F(HostInterruptTest, TheControllerAnswersOcw3AndSpecificEndOfInterrupt) {
  routine.send_eoi = false;
  arm();
  peer.send("1");
  pc.delay_ms(150);
  ASSERT_EQ(routine.calls, 1);
  pc.port_out(0x20, 0x0B);  // OCW3: read the in-service register
  EXPECT_EQ(pc.port_in(0x20), kLine4);
  pc.port_out(0x20, 0x63);  // a specific EOI for line 3 leaves line 4 alone
  EXPECT_EQ(pc.port_in(0x20), kLine4);
  pc.port_out(0x20, 0x64);
  EXPECT_EQ(pc.port_in(0x20), 0x00);
  pc.port_out(0x20, 0x0A);  // back to the request register: nothing waits
  EXPECT_EQ(pc.port_in(0x20), 0x00);
  peer.send("2");
  pc.delay_ms(150);
  EXPECT_EQ(routine.calls, 2);
  EXPECT_EQ(routine.received, "12");
}

TEST_F(HostInterruptTest, ARoutineThatLeavesBytesBehindIsNotCalledOverAndOver) {
  // It ends the interrupt but reads nothing: the UART's output stays up, so
  // no new edge reaches the edge-triggered 8259 and the delay sleeps.
  pc.set_vector(kCom1Vector, InterruptHandler{[](void* context) {
                                                auto& r = *static_cast<Routine*>(context);
                                                ++r.calls;
                                                r.pc->port_out(0x20, 0x20);
                                              },
                                              &routine});
  pc.port_out(kCom1 + kMcr, 0x0B);
  pc.port_out(0x21, pc.port_in(0x21) & ~kLine4);
  pc.port_out(kCom1 + kIer, 0x01);
  peer.send("left");
  std::uint64_t cpu_before = thread_cpu_us();
  pc.delay_ms(200);
  EXPECT_LT(thread_cpu_us() - cpu_before, 40'000u);
  EXPECT_EQ(routine.calls, 1);
  EXPECT_EQ(pc.port_in(kCom1 + kLsr) & 0x01, 0x01);
}

}  // namespace
}  // namespace tamiro
