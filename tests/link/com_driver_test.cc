// The COM-port driver on the simulated PC: what opening and closing leave in
// the UART, the 8259 and the vectors, and the receive ring.
#include "link/com_driver.h"

#include <gtest/gtest.h>

#include <string>

#include "front/exchange.h"
#include "link/port_access.h"
#include "tests/support/run_fixture.h"

namespace tamiro {
namespace {

constexpr std::uint64_t kMs = 1'000'000;

// The handler a test leaves on a vector before the driver opens.
void sentinel_routine(void*) {}
constexpr InterruptHandler kSentinel{&sentinel_routine, nullptr};

struct ComPort {
  int port;
  std::uint16_t base;
  std::uint8_t vector;
  std::uint8_t mask_bit;
};
void PrintTo(const ComPort& c, std::ostream* os) { *os << "Com" << c.port + 1; }

class ComDriverPortTest : public testing::RunFixture,
                          public ::testing::WithParamInterface<ComPort> {
 protected:
  std::uint8_t reg(std::uint16_t offset) { return pc.port_in(GetParam().base + offset); }
  // The divisor latch, read with DLAB set and LCR put back.
  unsigned divisor() {
    const std::uint16_t lcr = GetParam().base + 3;
    const std::uint8_t saved = pc.port_in(lcr);
    pc.port_out(lcr, saved | 0x80);
    const unsigned value = pc.port_in(GetParam().base) | pc.port_in(GetParam().base + 1) << 8;
    pc.port_out(lcr, saved);
    return value;
  }
};

TEST_P(ComDriverPortTest, OpenProgramsThePortAndCloseGivesTheVectorBack) {
  const ComPort& com = GetParam();
  run.IPORTA = static_cast<std::int16_t>(com.port);
  pc.set_vector(com.vector, kSentinel);
  // Start from a port some other program left at 300 baud, FIFOs and
  // modem lines off.
  pc.bios_serial(kSerialInit, 0x43, static_cast<std::uint16_t>(com.port));
  pc.port_out(com.base + uart_port::kFcr, 0x00);
  pc.port_out(com.base + uart_port::kMcr, 0x00);
  pc.port_out(uart_port::kPicMask, 0xFF);

  INIT_COM(run.link);
  EXPECT_EQ(run.link.WHICH_COM, com.port);
  EXPECT_EQ(run.link.COM_INFO[com.port].ADDR_PORT, com.base);
  EXPECT_EQ(run.link.COM_INFO[com.port].MASK_IRQ, com.mask_bit);
  EXPECT_EQ(pc.get_vector(com.vector), (InterruptHandler{&SERIALCOMM_INT, &run.link}));
  EXPECT_EQ(pc.port_in(uart_port::kPicMask), 0xFF & ~com.mask_bit);
  EXPECT_EQ(reg(uart_port::kIer), uart_port::kIerReceivedData);
  EXPECT_EQ(reg(uart_port::kMcr) & 0x1F, 0x0B);
  EXPECT_EQ(reg(uart_port::kFcr) & 0xC0, 0xC0);  // IIR: FIFOs enabled
  EXPECT_EQ(reg(3), 0x03);                       // 8 data bits, no parity, 1 stop bit
  EXPECT_EQ(divisor(), 12u);                     // 9600 baud

  CLOSE_COM(run.link);
  EXPECT_EQ(pc.get_vector(com.vector), kSentinel);
  EXPECT_EQ(pc.port_in(uart_port::kPicMask), 0xFF);
  EXPECT_EQ(reg(uart_port::kIer), 0);
  // The line and the modem lines stay as they were opened.
  EXPECT_EQ(reg(uart_port::kMcr) & 0x1F, 0x0B);
  EXPECT_EQ(reg(3), 0x03);
  EXPECT_EQ(divisor(), 12u);
}

TEST_P(ComDriverPortTest, OpenAndCloseChangeOnlyTheirOwnMaskBit) {
  const ComPort& com = GetParam();
  run.IPORTA = static_cast<std::int16_t>(com.port);
  pc.port_out(uart_port::kPicMask, 0x00);
  INIT_COM(run.link);
  EXPECT_EQ(pc.port_in(uart_port::kPicMask), 0x00);
  CLOSE_COM(run.link);
  EXPECT_EQ(pc.port_in(uart_port::kPicMask), com.mask_bit);
}

INSTANTIATE_TEST_SUITE_P(
    Com1To4, ComDriverPortTest,
    ::testing::Values(ComPort{0, 0x3F8, 0x0C, 0x10}, ComPort{1, 0x2F8, 0x0B, 0x08},
                      ComPort{2, 0x3E8, 0x0C, 0x10}, ComPort{3, 0x2E8, 0x0B, 0x08}),
    [](const auto& info) { return "Com" + std::to_string(info.param.port + 1); });

// What the driver could change anywhere on the machine.
struct MachineState {
  InterruptHandler vector_0b, vector_0c;
  std::uint8_t mask;
  std::array<std::uint8_t, 12> registers;  // IER, MCR, LCR of each UART
  bool operator==(const MachineState&) const = default;
};

MachineState snapshot(SimulatedPc& pc) {
  MachineState s{pc.get_vector(0x0B), pc.get_vector(0x0C), pc.port_in(uart_port::kPicMask), {}};
  const std::array<std::uint16_t, 4> bases{0x3F8, 0x2F8, 0x3E8, 0x2E8};
  for (std::size_t i = 0; i < bases.size(); ++i) {
    s.registers[3 * i] = pc.port_in(bases[i] + uart_port::kIer);
    s.registers[3 * i + 1] = pc.port_in(bases[i] + uart_port::kMcr);
    s.registers[3 * i + 2] = pc.port_in(bases[i] + 3);
  }
  return s;
}

class ComDriverTest : public testing::RunFixture {
 protected:
  // Has the printer send `bytes` unprompted, and lets them arrive and the
  // UART's character time-out pass.
  void printer_sends(std::string_view bytes) {
    printer.send(bytes, pc.now_ns());
    pc.advance_ns(10 * kMs + bytes.size() * 1'041'667);
  }
  bool rts_up() { return (pc.port_in(0x3F8 + uart_port::kMcr) & uart_port::kMcrRts) != 0; }
  bool out2_up() { return (pc.port_in(0x3F8 + uart_port::kMcr) & uart_port::kMcrOut2) != 0; }
};

TEST_F(ComDriverTest, WithoutAPortTheDriverLeavesTheMachineAlone) {
  for (std::int16_t iporta :
       {std::int16_t{7}, std::int16_t{4}, std::int16_t{-1}, std::int16_t{256}}) {
    SCOPED_TRACE(iporta);
    run.IPORTA = iporta;
    pc.set_vector(0x0B, kSentinel);
    pc.set_vector(0x0C, kSentinel);
    const MachineState before = snapshot(pc);
    INIT_COM(run.link);
    RTS(run.link, 0);
    OUT2(run.link, 0);
    CLOSE_COM(run.link);
    EXPECT_EQ(snapshot(pc), before);
  }
}

TEST_F(ComDriverTest, AnAbsentPortIsLeftAlone) {
  pc.set_port_absent(1);
  run.IPORTA = 1;
  pc.set_vector(0x0B, kSentinel);
  const MachineState before = snapshot(pc);
  INIT_COM(run.link);
  RTS(run.link, 0);
  CLOSE_COM(run.link);
  EXPECT_EQ(snapshot(pc), before);
  EXPECT_EQ(run.link.COM_INFO[1].ADDR_PORT, 0);
}

TEST_F(ComDriverTest, BytesArrivingBetweenExchangesGoToTheRing) {
  pc.enable_interrupts();
  INIT_COM(run.link);
  EXPECT_EQ(run.link.TEM_DADO, 0);
  printer_sends("HELLO");
  EXPECT_EQ(run.link.PTR_INS, 5);
  EXPECT_EQ(run.link.TEM_DADO, 1);
  EXPECT_EQ(std::string(run.link.BUFIN.begin(), run.link.BUFIN.begin() + 5), "HELLO");
  // A second batch needs the end of interrupt of the first.
  printer_sends(std::string(20, 'x'));
  EXPECT_EQ(run.link.PTR_INS, 25);
  EXPECT_EQ(ring_fill(run.link), 25u);
  EXPECT_TRUE(out2_up());
  CLOSE_COM(run.link);
  printer_sends("late");
  EXPECT_EQ(run.link.PTR_INS, 25);
}

TEST_F(ComDriverTest, RtsDropsFromThe39951stByte) {
  pc.enable_interrupts();
  INIT_COM(run.link);
  run.link.PTR_INS = 39945;  // as if 39,945 bytes had come in since open
  printer_sends("12345");
  EXPECT_EQ(ring_fill(run.link), 39950u);
  EXPECT_TRUE(rts_up());
  printer_sends("6");
  EXPECT_EQ(ring_fill(run.link), 39951u);
  EXPECT_FALSE(rts_up());
  EXPECT_TRUE(out2_up());
  // Every further interrupt above the threshold drops it again.
  RTSPORTA(run.link, 1, 0);
  printer_sends("7");
  EXPECT_FALSE(rts_up());
}

TEST_F(ComDriverTest, TheRingWrapsAt40000) {
  pc.enable_interrupts();
  INIT_COM(run.link);
  run.link.PTR_INS = 39998;
  printer_sends("abc");
  EXPECT_EQ(run.link.BUFIN[39998], 'a');
  EXPECT_EQ(run.link.BUFIN[39999], 'b');
  EXPECT_EQ(run.link.BUFIN[0], 'c');
  EXPECT_EQ(run.link.PTR_INS, 1);
  EXPECT_EQ(ring_fill(run.link), 1u);
  EXPECT_EQ(run.link.BUFIN[40000], 0);  // the spare last position is never written
}

TEST_F(ComDriverTest, FortyThousandAndOneBytesAtLineSpeed) {
  pc.enable_interrupts();
  INIT_COM(run.link);
  std::string bytes(40001, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('A' + i % 23);
  printer_sends(bytes);
  EXPECT_EQ(run.link.PTR_INS, 1);
  EXPECT_EQ(run.link.BUFIN[0], static_cast<std::uint8_t>(bytes[40000]));
  for (std::size_t i = 1; i < kRingSize; ++i) {
    ASSERT_EQ(run.link.BUFIN[i], static_cast<std::uint8_t>(bytes[i])) << "position " << i;
  }
  EXPECT_FALSE(rts_up());
}

class ComDriverExchangeTest : public ComDriverTest, public ::testing::WithParamInterface<int> {};

// The printer's reply, check bytes included, belongs to the poller; only
// what arrives after the read has returned is the ring's.
TEST_P(ComDriverExchangeTest, TheReplyStaysForThePollerAndLaterBytesGoToTheRing) {
  run.IMODOESCRITA = static_cast<std::int16_t>(GetParam());
  pc.enable_interrupts();
  INIT_COM(run.link);
  printer.answer("00", "\\ABC");
  EXPECT_TRUE(exchange(run, "25", 1));
  EXPECT_EQ(run.reply(), std::string("\x14\x02") + "00000000\\ABC");
  pc.advance_ns(200 * kMs);
  EXPECT_EQ(run.link.PTR_INS, 0);
  EXPECT_EQ(run.link.TEM_DADO, 0);

  // The BIOS service's own MCR writes leave OUT2 down after an exchange, so
  // in BIOS mode the UART's interrupt no longer reaches the controller.
  if (run.IMODOESCRITA == 0) return;
  printer_sends("Z");
  EXPECT_EQ(run.link.PTR_INS, 1);
  EXPECT_EQ(run.link.BUFIN[0], 'Z');
}

INSTANTIATE_TEST_SUITE_P(BothModes, ComDriverExchangeTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "Bios" : "Direct"; });

}  // namespace
}  // namespace tamiro
