// What only the host machine's interrupts show: the state it starts in, an
// interrupt taken on a port access, and a routine that leaves bytes behind.
// (The receive interrupt's cases that both machines share are in
// tests/platform/backend_suite.cc.)
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>

#include <string>

#include "platform/host/host_pc.h"
#include "tests/platform/suite/receive_routine.h"
#include "tests/support/posix/pty_peer.h"
#include "tests/support/temp_dir.h"

namespace tamiro {
namespace {

using testing::PtyPeer;
using testing::ReceiveRoutine;
using testing::TempDir;

constexpr std::uint16_t kCom1 = 0x3F8;
constexpr std::uint16_t kIer = 1, kMcr = 4, kLsr = 5;
constexpr std::uint8_t kCom1Vector = 0x0C;  // line 4
constexpr std::uint8_t kLine4 = 0x10;

std::uint64_t thread_cpu_us() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return static_cast<std::uint64_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000 +
         static_cast<std::uint64_t>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

class HostInterruptTest : public ::testing::Test {
 protected:
  HostInterruptTest() : pc(dir.path(), options()) {
    routine.pc = &pc;
    routine.interrupts_enabled = [this] { return pc.interrupts_enabled(); };
  }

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
    pc.set_vector(kCom1Vector, InterruptHandler{&ReceiveRoutine::run, &routine});
    pc.port_out(kCom1 + kMcr, 0x0B);
    pc.port_out(0x21, pc.port_in(0x21) & ~kLine4);
    pc.port_out(kCom1 + kIer, 0x01);
  }

  // Waits (at most five seconds) until what the peer sent can be read from
  // the device, without reading it: the machine has not seen it yet.
  bool in_the_device() {
    pollfd waiting{peer.slave_fd(), POLLIN, 0};
    return ::poll(&waiting, 1, 5000) == 1;
  }

  TempDir dir;
  PtyPeer peer;
  HostPc pc;
  ReceiveRoutine routine;
};

TEST_F(HostInterruptTest, StartsLikeAPcAfterItsBios) {
  EXPECT_TRUE(pc.interrupts_enabled());
  EXPECT_EQ(pc.port_in(0x21), 0xB8);
  EXPECT_EQ(pc.get_vector(kCom1Vector), pc.default_handler());
  InterruptHandler handler{&ReceiveRoutine::run, &routine};
  pc.set_vector(0x0B, handler);
  EXPECT_EQ(pc.get_vector(0x0B), handler);
  pc.port_out(0x21, 0x5A);
  EXPECT_EQ(pc.port_in(0x21), 0x5A);
}

TEST_F(HostInterruptTest, APortAccessWithTheFlagSetTakesAWaitingInterrupt) {
  arm();
  peer.send("q");
  ASSERT_TRUE(in_the_device());
  EXPECT_EQ(routine.calls, 0);
  pc.port_in(0x21);
  EXPECT_EQ(routine.calls, 1);
  EXPECT_EQ(routine.received, "q");
}

TEST_F(HostInterruptTest, ARoutineThatLeavesBytesBehindIsNotCalledOverAndOver) {
  // It ends the interrupt but reads nothing: the UART's output stays up, so
  // no new edge reaches the edge-triggered 8259 and the delay sleeps.
  pc.set_vector(kCom1Vector, InterruptHandler{[](void* context) {
                                                auto& r = *static_cast<ReceiveRoutine*>(context);
                                                ++r.calls;
                                                r.pc->port_out(0x20, 0x20);
                                              },
                                              &routine});
  pc.port_out(kCom1 + kMcr, 0x0B);
  pc.port_out(0x21, pc.port_in(0x21) & ~kLine4);
  pc.port_out(kCom1 + kIer, 0x01);
  peer.send("left");
  ASSERT_TRUE(in_the_device());
  // A figure of the CPU time: a delay that kept calling the routine would
  // spin through all of its 200 ms.
  std::uint64_t cpu_before = thread_cpu_us();
  pc.delay_ms(200);
  EXPECT_LT(thread_cpu_us() - cpu_before, 40'000u);
  EXPECT_EQ(routine.calls, 1);
  EXPECT_EQ(pc.port_in(kCom1 + kLsr) & 0x01, 0x01);
}

}  // namespace
}  // namespace tamiro
