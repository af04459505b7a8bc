// COMMSERIAL and RTSPORTA on the simulated PC, in both port modes.
#include "link/port_access.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/run_fixture.h"

namespace tamiro {
namespace {

// Checks serial requests by their effects: the returned word, the byte left in CBYTELIDO, the
// modem control register and what reaches the printer. Cases whose outcome is the same in both
// modes run once per IMODOESCRITA value, 0 for BIOS and 1 for direct; the others build a run of
// their own or use the fixture's. Simulated time moves on when a test advances it, so bytes and
// modem line changes are given time before they are checked. Where the order or absence of
// hardware accesses matters, a recording wrapper sits between the run and the PC.
constexpr std::uint16_t kCom1 = 0x3F8;
constexpr std::uint64_t kMs = 1'000'000;

// The simulated PC, with the port accesses and calls of the BIOS serial
// service logged in order ("in 3FC", "out 3FC", "bios 3").
class RecordingPlatform final : public PlatformWrapper {
 public:
  explicit RecordingPlatform(Platform& inner) : PlatformWrapper(inner) {}

  std::vector<std::string> log;

  std::uint8_t port_in(std::uint16_t a) override {
    // Logged before forwarding, so the log keeps the order in which calls were made.
    log.push_back("in " + hex(a));
    return PlatformWrapper::port_in(a);
  }
  void port_out(std::uint16_t a, std::uint8_t v) override {
    log.push_back("out " + hex(a));
    PlatformWrapper::port_out(a, v);
  }
  std::uint16_t bios_serial(std::uint8_t f, std::uint8_t v, std::uint16_t p) override {
    log.push_back("bios " + std::to_string(f));
    return PlatformWrapper::bios_serial(f, v, p);
  }

 private:
  static std::string hex(std::uint16_t a) {
    // A 16-bit value needs at most four hex digits and the terminator. There is no padding, so
    // 0x3FC becomes "3FC", the form the expected logs use.
    char text[8];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(a));
    return text;
  }
};

class PortAccessTest : public testing::RunFixture, public ::testing::WithParamInterface<int> {
 protected:
  PortAccessTest() { run.IMODOESCRITA = static_cast<std::int16_t>(GetParam()); }

  // Has the printer send `bytes` unprompted, and lets them arrive.
  void printer_sends(std::string_view bytes) {
    printer.send(bytes, pc.now_ns());
    // The allowance grows with the length: one byte gets 5 + 1.1 = 6.1 ms.
    pc.advance_ns(5 * kMs + bytes.size() * 1'100'000);
  }

  std::uint8_t mcr() { return pc.port_in(kCom1 + uart_port::kMcr); }
  // Reads the register back first so that the other modem outputs keep their state.
  void drop_rts() { pc.port_out(kCom1 + uart_port::kMcr, mcr() & ~uart_port::kMcrRts); }
};

// Leaves IMODOESCRITA as the fixture sets it. EveryCallRaisesRtsFirst needs that not to be BIOS
// mode, where a send does not touch RTS.
class PortAccessDirectTest : public testing::RunFixture {
 protected:
  std::uint8_t mcr() { return pc.port_in(kCom1 + uart_port::kMcr); }
  void drop_rts() { pc.port_out(kCom1 + uart_port::kMcr, mcr() & ~uart_port::kMcrRts); }
};

INSTANTIATE_TEST_SUITE_P(BothModes, PortAccessTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "Bios" : "Direct"; });

TEST_P(PortAccessTest, StatusWithAByteWaitingShowsDataReadyAndCts) {
  printer_sends("A");
  const std::uint16_t word = COMMSERIAL(run.link, kSerialStatus, 0, 0);
  EXPECT_NE(word & kStatusDataReady, 0);
  EXPECT_NE(word & kModemCts, 0);
  EXPECT_EQ(run.link.CBYTELIDO, word & 0xFF);

  // The status query must not have consumed the byte: this receive still finds it, and it replaces
  // the modem status in CBYTELIDO.
  COMMSERIAL(run.link, kSerialReceive, 0, 0);
  EXPECT_EQ(run.link.CBYTELIDO, 'A');
}

TEST_P(PortAccessTest, StatusWithNothingWaitingGivesTheModemStatus) {
  const std::uint16_t word = COMMSERIAL(run.link, kSerialStatus, 0, 0);
  EXPECT_EQ(word & kStatusDataReady, 0);
  EXPECT_EQ(run.link.CBYTELIDO, word & 0xFF);
  EXPECT_NE(run.link.CBYTELIDO & kModemCts, 0);

  // A second query after CTS falls shows that the modem status is read afresh on each call.
  printer.set_cts(false);
  pc.advance_ns(kMs);
  COMMSERIAL(run.link, kSerialStatus, 0, 0);
  EXPECT_EQ(run.link.CBYTELIDO & kModemCts, 0);
}

TEST_P(PortAccessTest, SendPutsTheByteOnTheLine) {
  COMMSERIAL(run.link, kSerialSend, 'X', 0);
  pc.advance_ns(5 * kMs);
  EXPECT_EQ(printer.raw(), "X");
}

TEST_P(PortAccessTest, StatusRaisesRts) {
  // Without this, an RTS line that was already up would let the test pass.
  drop_rts();
  COMMSERIAL(run.link, kSerialStatus, 0, 0);
  EXPECT_NE(mcr() & uart_port::kMcrRts, 0);
}

TEST_F(PortAccessDirectTest, EveryCallRaisesRtsFirst) {
  drop_rts();
  COMMSERIAL(run.link, kSerialReceive, 0, 0);
  EXPECT_NE(mcr() & uart_port::kMcrRts, 0);
  // The receive has just raised RTS, so it has to go down again before the send can prove
  // anything.
  drop_rts();
  COMMSERIAL(run.link, kSerialSend, 'X', 0);
  EXPECT_NE(mcr() & uart_port::kMcrRts, 0);
}

// In BIOS mode the service does the work; RTS is raised on the registers
// first for a receive and a status query, not for a send.
TEST_F(PortAccessDirectTest, BiosModeHandsEachRequestToTheService) {
  // The run has to be built on the recorder; the fixture's own run talks to the PC directly and
  // would log nothing.
  RecordingPlatform recorder(pc);
  tamiro::Run bios_run(recorder);
  bios_run.IMODOESCRITA = 0;
  struct Case {
    std::uint8_t function;
    std::vector<std::string> log;
  };
  for (const Case& c :
       {Case{kSerialStatus, {"in 3FC", "out 3FC", "bios 3"}},
        Case{kSerialReceive, {"in 3FC", "out 3FC", "bios 2"}}, Case{kSerialSend, {"bios 1"}}}) {
    SCOPED_TRACE(static_cast<int>(c.function));
    // Each comparison then covers a single call.
    recorder.log.clear();
    const std::uint16_t result = COMMSERIAL(bios_run.link, c.function, 'X', 0);
    EXPECT_EQ(recorder.log, c.log);
    // Holds for the send too in this mode, unlike direct mode, where a send leaves CBYTELIDO
    // alone.
    EXPECT_EQ(bios_run.link.CBYTELIDO, result & 0xFF);
  }
}

TEST(PortAccessDirect, ReceiveWithNothingWaitingReturnsAtOnce) {
  testing::TempDir dir;
  SimulatedPc pc(dir.path());
  tamiro::Run run(pc);
  run.IMODOESCRITA = 1;
  const std::uint64_t before = pc.now_ns();
  COMMSERIAL(run.link, kSerialReceive, 0, 0);
  // Any wait for a byte would have moved the simulated clock.
  EXPECT_EQ(pc.now_ns(), before);
}

TEST(PortAccessDirect, SendKeepsCbytelidoAndReturnsTheLastStatusWord) {
  testing::TempDir dir;
  SimulatedPc pc(dir.path());
  tamiro::Run run(pc);
  run.IMODOESCRITA = 1;
  const std::uint16_t status = COMMSERIAL(run.link, kSerialStatus, 0, 0);
  // A marker that the send must leave in place; the status query has just written CBYTELIDO.
  run.link.CBYTELIDO = 0x5A;
  EXPECT_EQ(COMMSERIAL(run.link, kSerialSend, 'X', 0), status);
  EXPECT_EQ(run.link.CBYTELIDO, 0x5A);
  EXPECT_EQ(run.link.PORTASERIAL, kCom1);
}

TEST(PortAccessRts, ChangesOnlyTheRtsBit) {
  testing::TempDir dir;
  SimulatedPc pc(dir.path());
  tamiro::Run run(pc);
  pc.port_out(kCom1 + uart_port::kMcr, 0x09);  // DTR and OUT2
  RTSPORTA(run.link, 1, 0);
  // RTS is bit 1, so 0x09 | 0x02 gives 0x0B, and clearing it gives 0x09 again with DTR and OUT2
  // still up.
  EXPECT_EQ(pc.port_in(kCom1 + uart_port::kMcr) & 0x0F, 0x0B);
  RTSPORTA(run.link, 0, 0);
  EXPECT_EQ(pc.port_in(kCom1 + uart_port::kMcr) & 0x0F, 0x09);
}

// A port that is not there is never touched, and its status is an idle
// line: nothing waiting, CTS down.
struct MissingPort {
  const char* name;
  // Zero-based, so 4 stands for COM5.
  std::int16_t port;  // IPORTA
  bool absent_com1;   // COM1 made absent in the port table
};
void PrintTo(const MissingPort& c, std::ostream* os) { *os << c.name; }

// Each missing port is paired with both modes, which makes eight tests.
class PortAccessMissingPort : public ::testing::TestWithParam<std::tuple<MissingPort, int>> {};

TEST_P(PortAccessMissingPort, TouchesNothingAndReadsAsAnIdleLine) {
  const auto& [missing, mode] = GetParam();
  testing::TempDir dir;
  SimulatedPc pc(dir.path());
  pc.set_port_absent(0, missing.absent_com1);
  RecordingPlatform recorder(pc);
  tamiro::Run run(recorder);
  run.IMODOESCRITA = static_cast<std::int16_t>(mode);
  // The cast turns -1 into 0xFFFF, which must be rejected like any other number outside the table.
  const auto port = static_cast<std::uint16_t>(missing.port);

  // A nonzero start shows that the status query really stores 0 and does not just leave the byte
  // untouched.
  run.link.CBYTELIDO = 0x77;
  EXPECT_EQ(COMMSERIAL(run.link, kSerialStatus, 0, port), 0);
  EXPECT_EQ(run.link.CBYTELIDO, 0);
  COMMSERIAL(run.link, kSerialReceive, 0, port);
  EXPECT_EQ(run.link.CBYTELIDO, 0);
  COMMSERIAL(run.link, kSerialSend, 'X', port);
  RTSPORTA(run.link, 1, port);
  RTSPORTA(run.link, 0, port);

  // The log is not cleared after the run is built, so building it must not reach the ports or the
  // BIOS service either.
  EXPECT_EQ(recorder.log, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, PortAccessMissingPort,
                         ::testing::Combine(::testing::Values(MissingPort{"Com5", 4, false},
                                                              MissingPort{"Port7", 7, false},
                                                              MissingPort{"Negative", -1, false},
                                                              MissingPort{"AbsentCom1", 0, true}),
                                            ::testing::Values(0, 1)),
                         [](const auto& info) {
                           // Joins both parameters into names such as "Com5Bios". GoogleTest
                           // accepts no minus sign in them, hence "Negative" for -1.
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == 0 ? "Bios" : "Direct");
                         });

}  // namespace
}  // namespace tamiro
