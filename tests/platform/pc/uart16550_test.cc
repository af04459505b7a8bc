#include "platform/pc/uart16550.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/pc/virtual_clock.h"

namespace tamiro {
namespace {

using namespace uart;

constexpr std::uint64_t k9600CharNs = 1'041'667;

// A UART on its own clock, with the wiring recorded.
class UartTest : public ::testing::Test, public Uart16550::Wiring {
 protected:
  struct Sent {
    std::uint8_t byte;
    std::uint64_t at_ns;
  };

  UartTest() : chip(clock, *this) {}

  void transmit(std::uint8_t byte) override { sent.push_back({byte, clock.now_ns()}); }
  void modem_outputs(bool dtr, bool rts) override {
    dtr_out = dtr;
    rts_out = rts;
  }
  void interrupt(bool level) override { irq = level; }

  void run_until(std::uint64_t t) {
    while (clock.run_next(t)) {
    }
    clock.set_now(t);
  }
  void program_9600_8n1() {
    chip.write(UART_LCR, UART_LCR_DLAB);
    chip.write(UART_DLL, 12);
    chip.write(UART_DLM, 0);
    chip.write(UART_LCR, UART_LCR_WLEN8);
  }
  void fifo_on(std::uint8_t trigger) {
    chip.write(UART_FCR, static_cast<std::uint8_t>(UART_FCR_ENABLE_FIFO | UART_FCR_CLEAR_RCVR |
                                                   UART_FCR_CLEAR_XMIT | trigger));
  }
  // Interrupts as a PC driver sets them up: OUT2 up, receive interrupt on.
  void receive_interrupt_on() {
    chip.write(UART_MCR, UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2);
    chip.write(UART_IER, UART_IER_RDI);
  }
  void receive(int n, std::uint8_t first = 'a') {
    for (int i = 0; i < n; ++i) chip.receive_from_line(static_cast<std::uint8_t>(first + i));
  }

  VirtualClock clock;
  std::vector<Sent> sent;
  bool dtr_out = false;
  bool rts_out = false;
  bool irq = false;
  Uart16550 chip;
};

TEST_F(UartTest, PowerOnState) {
  EXPECT_EQ(chip.read(UART_IER), 0);
  EXPECT_EQ(chip.read(UART_IIR), UART_IIR_NO_INT);
  EXPECT_EQ(chip.read(UART_LCR), 0);
  EXPECT_EQ(chip.read(UART_MCR), 0);
  EXPECT_EQ(chip.read(UART_LSR), UART_LSR_THRE | UART_LSR_TEMT);
  EXPECT_EQ(chip.read(UART_MSR), 0);
  EXPECT_FALSE(irq);
}

TEST_F(UartTest, DivisorLatchIsBankedOverDataAndInterruptEnable) {
  chip.write(UART_IER, 0x05);
  chip.write(UART_LCR, UART_LCR_DLAB | UART_LCR_WLEN8);
  chip.write(UART_DLL, 0x34);
  chip.write(UART_DLM, 0x12);
  EXPECT_EQ(chip.read(UART_DLL), 0x34);
  EXPECT_EQ(chip.read(UART_DLM), 0x12);
  EXPECT_EQ(chip.state().divider, 0x1234);
  EXPECT_TRUE(sent.empty()) << "a divisor write is not a byte to send";
  run_until(1'000'000'000);
  EXPECT_TRUE(sent.empty());

  chip.write(UART_LCR, UART_LCR_WLEN8);
  EXPECT_EQ(chip.read(UART_IER), 0x05) << "IER kept behind the latch";
  chip.write(UART_TX, 'x');
  run_until(2'000'000'000);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].byte, 'x');
  EXPECT_EQ(chip.state().divider, 0x1234);
}

struct CharacterTimeCase {
  std::uint8_t lcr;
  std::uint16_t divisor;
  std::uint64_t ns;
};
void PrintTo(const CharacterTimeCase& c, std::ostream* os) {
  *os << "Lcr" << int{c.lcr} << "Divisor" << c.divisor;
}

class CharacterTimeTest : public UartTest,
                          public ::testing::WithParamInterface<CharacterTimeCase> {};

TEST_P(CharacterTimeTest, FollowsRateAndFraming) {
  const CharacterTimeCase& c = GetParam();
  chip.write(UART_LCR, UART_LCR_DLAB);
  chip.write(UART_DLL, static_cast<std::uint8_t>(c.divisor & 0xFF));
  chip.write(UART_DLM, static_cast<std::uint8_t>(c.divisor >> 8));
  chip.write(UART_LCR, c.lcr);
  EXPECT_EQ(chip.character_time_ns(), c.ns);
  // And the line really takes that long.
  chip.write(UART_TX, 0x55);
  run_until(c.ns - 1);
  EXPECT_TRUE(sent.empty());
  run_until(c.ns);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].at_ns, c.ns);
}

INSTANTIATE_TEST_SUITE_P(
    UartFramings, CharacterTimeTest,
    ::testing::Values(CharacterTimeCase{0x03, 12, k9600CharNs},    // 8N1 9600: 10 bits
                      CharacterTimeCase{0x1A, 12, k9600CharNs},    // 7E1: 10 bits
                      CharacterTimeCase{0x07, 12, 1'145'833},      // 8N2: 11 bits
                      CharacterTimeCase{0x0B, 12, 1'145'833},      // 8O1: 11 bits
                      CharacterTimeCase{0x04, 12, 781'250},        // 5 bits, 1.5 stop
                      CharacterTimeCase{0x03, 1, 86'806},          // 115200 baud
                      CharacterTimeCase{0x03, 1047, 90'885'417}),  // 110 baud
    ::testing::PrintToStringParamName());

TEST_F(UartTest, SixteenBytesTakeSixteenCharacterTimes) {
  program_9600_8n1();
  fifo_on(UART_FCR_TRIGGER_14);
  for (int i = 0; i < 16; ++i) chip.write(UART_TX, static_cast<std::uint8_t>('A' + i));
  EXPECT_EQ(chip.read(UART_LSR) & (UART_LSR_THRE | UART_LSR_TEMT), 0);
  run_until(15 * k9600CharNs);
  // The last byte is in the shift register: holding side empty, shifter busy.
  EXPECT_EQ(chip.read(UART_LSR) & (UART_LSR_THRE | UART_LSR_TEMT), UART_LSR_THRE);
  run_until(20'000'000);
  ASSERT_EQ(sent.size(), 16u);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(sent[static_cast<std::size_t>(i)].byte, 'A' + i);
    EXPECT_NEAR(static_cast<double>(sent[static_cast<std::size_t>(i)].at_ns),
                (i + 1) * 1'041'666.67, 16.0);
  }
  EXPECT_NEAR(static_cast<double>(sent.back().at_ns), 16.667e6, 1e3);
  EXPECT_EQ(chip.read(UART_LSR) & (UART_LSR_THRE | UART_LSR_TEMT), UART_LSR_THRE | UART_LSR_TEMT);
}

TEST_F(UartTest, WithoutFifoTheHoldingRegisterTakesOneByteBehindTheShifter) {
  program_9600_8n1();
  chip.write(UART_TX, '1');
  EXPECT_EQ(chip.read(UART_LSR) & (UART_LSR_THRE | UART_LSR_TEMT), UART_LSR_THRE)
      << "the first byte goes straight into the shift register";
  chip.write(UART_TX, '2');
  EXPECT_EQ(chip.read(UART_LSR) & UART_LSR_THRE, 0);
  chip.write(UART_TX, '3');  // overwrites '2', which never went out
  run_until(10 * k9600CharNs);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].byte, '1');
  EXPECT_EQ(sent[1].byte, '3');
}

TEST_F(UartTest, ReceivedByteSetsDataReadyUntilRead) {
  program_9600_8n1();
  chip.receive_from_line('z');
  EXPECT_EQ(chip.read(UART_LSR) & UART_LSR_DR, UART_LSR_DR);
  EXPECT_EQ(chip.read(UART_RX), 'z');
  EXPECT_EQ(chip.read(UART_LSR) & UART_LSR_DR, 0);
  EXPECT_EQ(chip.read(UART_RX), 'z') << "an empty receiver gives its last byte again";
}

TEST_F(UartTest, WordLengthMasksTheHighBits) {
  chip.write(UART_LCR, 0x02);  // 7 data bits
  chip.receive_from_line(0xC1);
  EXPECT_EQ(chip.read(UART_RX), 0x41);
  chip.write(UART_TX, 0xFF);
  run_until(1'000'000'000);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].byte, 0x7F);
}

TEST_F(UartTest, FullFifoLosesTheNewByteAndFlagsOverrunUntilLsrIsRead) {
  program_9600_8n1();
  fifo_on(UART_FCR_TRIGGER_14);
  receive(17);
  std::uint8_t lsr = chip.read(UART_LSR);
  EXPECT_EQ(lsr & (UART_LSR_OE | UART_LSR_DR), UART_LSR_OE | UART_LSR_DR);
  EXPECT_EQ(chip.read(UART_LSR) & UART_LSR_OE, 0) << "reading LSR clears the overrun";
  std::string got;
  while (chip.read(UART_LSR) & UART_LSR_DR) got.push_back(static_cast<char>(chip.read(UART_RX)));
  EXPECT_EQ(got, "abcdefghijklmnop") << "the 17th byte ('q') is the one lost";
}

TEST_F(UartTest, WithoutFifoAnUnreadByteIsOverwritten) {
  program_9600_8n1();
  receive(2);
  EXPECT_EQ(chip.read(UART_LSR) & UART_LSR_OE, UART_LSR_OE);
  EXPECT_EQ(chip.read(UART_RX), 'b');
  EXPECT_EQ(chip.read(UART_LSR) & (UART_LSR_OE | UART_LSR_DR), 0);
}

TEST_F(UartTest, OverrunRaisesTheLineStatusInterruptWhenEnabled) {
  program_9600_8n1();
  chip.write(UART_MCR, UART_MCR_OUT2);
  chip.write(UART_IER, UART_IER_RLSI);
  receive(2);
  EXPECT_TRUE(irq);
  EXPECT_EQ(chip.read(UART_IIR) & 0x0F, UART_IIR_RLSI);
  chip.read(UART_LSR);
  EXPECT_FALSE(irq);
}

class TriggerLevelTest : public UartTest,
                         public ::testing::WithParamInterface<std::pair<std::uint8_t, int>> {};

TEST_P(TriggerLevelTest, ReceiveInterruptAtTheTriggerLevel) {
  auto [bits, level] = GetParam();
  program_9600_8n1();
  fifo_on(bits);
  receive_interrupt_on();
  receive(level - 1);
  EXPECT_FALSE(irq) << "below the trigger level";
  EXPECT_EQ(chip.read(UART_IIR), UART_IIR_FIFO_ENABLED | UART_IIR_NO_INT);
  receive(1);
  EXPECT_TRUE(irq);
  EXPECT_EQ(chip.read(UART_IIR), UART_IIR_FIFO_ENABLED | UART_IIR_RDI);
  chip.read(UART_RX);
  EXPECT_FALSE(irq) << "back below the trigger level";
}

INSTANTIATE_TEST_SUITE_P(UartTriggerLevels, TriggerLevelTest,
                         ::testing::Values(std::pair<std::uint8_t, int>{UART_FCR_TRIGGER_1, 1},
                                           std::pair<std::uint8_t, int>{UART_FCR_TRIGGER_4, 4},
                                           std::pair<std::uint8_t, int>{UART_FCR_TRIGGER_8, 8},
                                           std::pair<std::uint8_t, int>{UART_FCR_TRIGGER_14, 14}),
                         [](const auto& info) {
                           return "Level" + std::to_string(info.param.second);
                         });

TEST_F(UartTest, CharacterTimeOutAfterFourCharacterTimesWithoutARead) {
  program_9600_8n1();
  fifo_on(UART_FCR_TRIGGER_14);
  receive_interrupt_on();
  receive(3);
  run_until(4 * k9600CharNs - 1);
  EXPECT_FALSE(irq);
  run_until(4 * k9600CharNs);
  EXPECT_TRUE(irq);
  EXPECT_EQ(chip.read(UART_IIR), UART_IIR_FIFO_ENABLED | UART_IIR_CTI);

  // A read clears it and starts the count again while bytes still wait.
  EXPECT_EQ(chip.read(UART_RX), 'a');
  EXPECT_FALSE(irq);
  run_until(8 * k9600CharNs - 1);
  EXPECT_FALSE(irq);
  run_until(8 * k9600CharNs);
  EXPECT_TRUE(irq);

  // Emptying the FIFO ends it for good.
  chip.read(UART_RX);
  chip.read(UART_RX);
  run_until(100 * k9600CharNs);
  EXPECT_FALSE(irq);
}

TEST_F(UartTest, EachReceivedByteRestartsTheTimeOut) {
  program_9600_8n1();
  fifo_on(UART_FCR_TRIGGER_14);
  receive_interrupt_on();
  for (int i = 0; i < 10; ++i) {
    receive(1);
    run_until(clock.now_ns() + 3 * k9600CharNs);
  }
  EXPECT_FALSE(irq);
  run_until(clock.now_ns() + k9600CharNs);
  EXPECT_TRUE(irq);
}

TEST_F(UartTest, NoTimeOutWithoutFifo) {
  program_9600_8n1();
  chip.write(UART_MCR, UART_MCR_OUT2);
  chip.write(UART_IER, UART_IER_RDI);
  receive(1);
  EXPECT_EQ(chip.read(UART_IIR), UART_IIR_RDI) << "8250 mode: no FIFO bits, plain RDI";
  chip.read(UART_RX);
  run_until(100 * k9600CharNs);
  EXPECT_FALSE(irq);
}

TEST_F(UartTest, ThreInterruptOnEnableAndClearedByReadingIir) {
  program_9600_8n1();
  chip.write(UART_MCR, UART_MCR_OUT2);
  chip.write(UART_IER, UART_IER_THRI);
  EXPECT_TRUE(irq) << "enabling it with the holding register empty raises it";
  EXPECT_EQ(chip.read(UART_IIR), UART_IIR_THRI);
  EXPECT_FALSE(irq);
  EXPECT_EQ(chip.read(UART_IIR), UART_IIR_NO_INT);

  chip.write(UART_TX, 'a');  // straight to the shifter: the holding register is empty again
  EXPECT_TRUE(irq);
  chip.write(UART_TX, 'b');  // waits in the holding register
  EXPECT_FALSE(irq);
  run_until(k9600CharNs);  // 'a' out, 'b' to the shifter
  EXPECT_TRUE(irq);
}

TEST_F(UartTest, ModemStatusDeltasLatchUntilMsrIsRead) {
  chip.set_modem_inputs(true, true, false, false);
  EXPECT_EQ(chip.read(UART_MSR), UART_MSR_CTS | UART_MSR_DSR | UART_MSR_DCTS | UART_MSR_DDSR);
  EXPECT_EQ(chip.read(UART_MSR), UART_MSR_CTS | UART_MSR_DSR);

  chip.set_modem_inputs(false, true, true, true);
  EXPECT_EQ(chip.read(UART_MSR),
            UART_MSR_DSR | UART_MSR_RI | UART_MSR_DCD | UART_MSR_DCTS | UART_MSR_DDCD)
      << "RI's delta is on its trailing edge only";
  chip.set_modem_inputs(false, true, false, true);
  EXPECT_EQ(chip.read(UART_MSR), UART_MSR_DSR | UART_MSR_DCD | UART_MSR_TERI);
}

TEST_F(UartTest, ModemStatusInterrupt) {
  chip.write(UART_MCR, UART_MCR_OUT2);
  chip.write(UART_IER, UART_IER_MSI);
  chip.set_modem_inputs(true, false, false, false);
  EXPECT_TRUE(irq);
  EXPECT_EQ(chip.read(UART_IIR), UART_IIR_MSI);
  chip.read(UART_MSR);
  EXPECT_FALSE(irq);
}

TEST_F(UartTest, InterruptRequestNeedsOut2) {
  program_9600_8n1();
  chip.write(UART_IER, UART_IER_RDI);
  receive(1);
  EXPECT_EQ(chip.read(UART_IIR), UART_IIR_RDI) << "pending inside the chip";
  EXPECT_FALSE(irq) << "but OUT2 is down";
  chip.write(UART_MCR, UART_MCR_OUT2);
  EXPECT_TRUE(irq);
  chip.write(UART_MCR, 0);
  EXPECT_FALSE(irq);
}

TEST_F(UartTest, LoopbackTurnsTheLineBackOnTheChip) {
  program_9600_8n1();
  chip.set_modem_inputs(false, false, false, false);
  chip.write(UART_MCR, UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2);
  EXPECT_TRUE(dtr_out);
  EXPECT_TRUE(rts_out);
  chip.write(UART_MCR, UART_MCR_LOOP | UART_MCR_RTS | UART_MCR_OUT1);
  EXPECT_FALSE(dtr_out) << "loopback holds the connector's outputs inactive";
  EXPECT_FALSE(rts_out);
  // MSR follows MCR: RTS -> CTS, DTR -> DSR, OUT1 -> RI, OUT2 -> DCD.
  EXPECT_EQ(chip.read(UART_MSR) & 0xF0, UART_MSR_CTS | UART_MSR_RI);
  chip.write(UART_MCR, UART_MCR_LOOP | UART_MCR_DTR | UART_MCR_OUT2);
  EXPECT_EQ(chip.read(UART_MSR), UART_MSR_DSR | UART_MSR_DCD | UART_MSR_DCTS | UART_MSR_DDSR |
                                     UART_MSR_TERI | UART_MSR_DDCD);
  // External lines and bytes from the far end do not reach it.
  chip.set_modem_inputs(true, true, true, true);
  EXPECT_EQ(chip.read(UART_MSR), UART_MSR_DSR | UART_MSR_DCD);
  chip.receive_from_line('x');
  EXPECT_EQ(chip.read(UART_LSR) & UART_LSR_DR, 0);
  // What it sends comes back to its own receiver, and not out.
  chip.write(UART_IER, UART_IER_RDI);
  chip.write(UART_TX, 'L');
  run_until(k9600CharNs);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(chip.read(UART_IIR) & 0x0F, UART_IIR_RDI);
  EXPECT_FALSE(irq) << "the OUT2 pin is inactive in loopback, so the board sees nothing";
  EXPECT_EQ(chip.read(UART_RX), 'L');
}

TEST_F(UartTest, FifoControlClearsAndSwitching) {
  program_9600_8n1();
  fifo_on(UART_FCR_TRIGGER_1);
  EXPECT_EQ(chip.read(UART_IIR) & UART_IIR_FIFO_ENABLED, UART_IIR_FIFO_ENABLED);
  receive(5);
  chip.write(UART_FCR, UART_FCR_ENABLE_FIFO | UART_FCR_CLEAR_RCVR);
  EXPECT_EQ(chip.read(UART_LSR) & UART_LSR_DR, 0);
  receive(5);
  chip.write(UART_FCR, 0);  // FIFOs off: both emptied
  EXPECT_EQ(chip.read(UART_LSR) & UART_LSR_DR, 0);
  EXPECT_EQ(chip.read(UART_IIR) & UART_IIR_FIFO_ENABLED, 0);
}

}  // namespace
}  // namespace tamiro
