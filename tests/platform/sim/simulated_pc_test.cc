/*
 * Exercises the simulated PC through the same register, BIOS and console calls a program would
 * make, with a probe on COM1 acting as the far end of the cable. The probe records what arrives
 * and when, and drives the modem lines and incoming bytes from the test's side. The clock stands
 * still until something waits, so bytes, scheduled callbacks and interrupts happen only inside a
 * wait or an advance, at exact times. Later parts build on earlier ones: port table and bus,
 * clock, line, interrupts, then the BIOS service, whose waits and time-outs rest on all of these.
 */
#include "platform/sim/simulated_pc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/pic8259.h"
#include "platform/pc/uart16550.h"
#include "tests/support/temp_dir.h"

namespace tamiro {
namespace {

using namespace uart;

constexpr std::uint64_t kCharNs = 1'041'667;  // 9600 8N1
constexpr std::uint64_t kMs = 1'000'000;
constexpr std::uint16_t kCom1 = 0x3F8;
constexpr std::uint16_t kCom2 = 0x2F8;

// A far end that records what arrives and lets the test drive the line.
class Probe : public SerialDevice {
 public:
  // Only keeps the line and raises nothing, so CTS and DSR stay down until a test sets them. Tests
  // of a BIOS transfer that should succeed call ready() first.
  void attached(SerialLine& l) override { line = &l; }
  void received(std::uint8_t byte) override {
    bytes.push_back(static_cast<char>(byte));
    times.push_back(line->now_ns());
  }
  // Also told the levels at the time of the attach: a test that writes no MCR value still finds
  // both true, though they start out false here.
  void modem_control(bool d, bool r) override {
    dtr = d;
    rts = r;
  }
  void ready() {
    line->set_cts(true);
    line->set_dsr(true);
  }

  SerialLine* line = nullptr;
  std::string bytes;
  std::vector<std::uint64_t> times;
  bool dtr = false;
  bool rts = false;
};

class SimulatedPcTest : public ::testing::Test {
 protected:
  // The default argument lets plain tests use this fixture as it is, while a derived one can pass
  // other start options. The probe is attached in the body, when all members have been
  // constructed.
  explicit SimulatedPcTest(SimulatedPcOptions options = {}) : pc(dir.path(), options) {
    pc.attach(0, probe);
  }

  testing::TempDir dir;
  SimulatedPc pc;
  Probe probe;
};

// --- Bus and port table --------------------------------------------------------

TEST_F(SimulatedPcTest, PortTableHoldsTheFourComBases) {
  EXPECT_EQ(pc.bios_port_table(0), 0x3F8);
  EXPECT_EQ(pc.bios_port_table(1), 0x2F8);
  EXPECT_EQ(pc.bios_port_table(2), 0x3E8);
  EXPECT_EQ(pc.bios_port_table(3), 0x2E8);
  // An index outside 0 to 3 gives 0, the same answer as an absent port, so one test for zero
  // covers both.
  EXPECT_EQ(pc.bios_port_table(-1), 0);
  EXPECT_EQ(pc.bios_port_table(4), 0);
  pc.set_port_absent(2);
  EXPECT_EQ(pc.bios_port_table(2), 0);
  pc.set_port_absent(2, false);
  EXPECT_EQ(pc.bios_port_table(2), 0x3E8);
}

TEST_F(SimulatedPcTest, AbsentPortAndEmptyAddressesAreOffTheBus) {
  // The scratch register stores a byte and does nothing else, which makes it a good sign of
  // whether a UART answers. The first value is still there when the port comes back, so absence
  // hides the UART without resetting it, and the write made meanwhile is lost.
  pc.port_out(kCom2 + UART_SCR, 0x5A);
  EXPECT_EQ(pc.port_in(kCom2 + UART_SCR), 0x5A);
  pc.set_port_absent(1);
  EXPECT_EQ(pc.port_in(kCom2 + UART_SCR), 0xFF);
  pc.port_out(kCom2 + UART_SCR, 0x11);  // dropped
  pc.set_port_absent(1, false);
  EXPECT_EQ(pc.port_in(kCom2 + UART_SCR), 0x5A);
  EXPECT_EQ(pc.port_in(0x378), 0xFF);
  // The first address past COM1's eight registers.
  EXPECT_EQ(pc.port_in(0x3F8 + 8), 0xFF);
}

TEST_F(SimulatedPcTest, SerialPortUsable) {
  std::string problem;
  EXPECT_TRUE(pc.serial_port_usable(0, problem));
  EXPECT_TRUE(pc.serial_port_usable(3, problem)) << "nothing attached is still a port";
  EXPECT_EQ(problem, "");
  pc.set_port_absent(1);
  EXPECT_FALSE(pc.serial_port_usable(1, problem));
  // The message uses the COM number, one more than the index.
  EXPECT_EQ(problem, "COM2: porta ausente");
  for (int port : {-1, 4, 99}) {
    // Emptied each time so that the number found below must come from this call.
    problem.clear();
    EXPECT_FALSE(pc.serial_port_usable(port, problem)) << port;
    EXPECT_NE(problem.find(std::to_string(port)), std::string::npos) << problem;
  }
}

TEST_F(SimulatedPcTest, PortsStartAsAPreviousRunLeftThem) {
  EXPECT_EQ(pc.port_in(kCom1 + UART_LCR), UART_LCR_WLEN8);
  EXPECT_EQ(pc.port_in(kCom1 + UART_MCR), UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2);
  EXPECT_EQ(pc.port_in(kCom1 + UART_IER), 0);
  // The FIFO is already on at the start, which later tests rely on when they let several bytes
  // wait unread.
  EXPECT_EQ(pc.port_in(kCom1 + UART_IIR), UART_IIR_FIFO_ENABLED | UART_IIR_NO_INT);
  EXPECT_EQ(pc.uart(0).character_time_ns(), kCharNs);
  EXPECT_TRUE(probe.dtr);
  EXPECT_TRUE(probe.rts);
  EXPECT_EQ(pc.port_in(pic::kMaskPort), pic::kBiosMask);
  EXPECT_TRUE(pc.interrupts_enabled());
}

class PowerOnPcTest : public SimulatedPcTest {
 protected:
  // With both flags false the line control, modem control and FIFO start cleared, so DTR is down
  // until a program raises it.
  PowerOnPcTest() : SimulatedPcTest(SimulatedPcOptions{{10, 0, 0, 0}, false, false}) {}
};

TEST_F(PowerOnPcTest, PortsCanStartInThePowerOnState) {
  EXPECT_EQ(pc.port_in(kCom1 + UART_LCR), 0);
  EXPECT_EQ(pc.port_in(kCom1 + UART_MCR), 0);
  EXPECT_EQ(pc.port_in(kCom1 + UART_IIR), UART_IIR_NO_INT);
  EXPECT_FALSE(probe.dtr);
}

// --- Clock -----------------------------------------------------------------------

TEST_F(SimulatedPcTest, OnlyWaitsMoveTheClock) {
  EXPECT_EQ(pc.now_ns(), 0u);
  pc.port_in(kCom1 + UART_LSR);
  pc.time_of_day();
  EXPECT_EQ(pc.now_ns(), 0u);
  pc.delay_ms(2);
  EXPECT_EQ(pc.now_ns(), 2 * kMs);
  pc.advance_ns(500);
  // 2,000,500 ns is 2000.5 us and reads as 2001.
  EXPECT_EQ(pc.monotonic_us(), 2001u);  // rounded up: never before the clock
  pc.delay_ms(40'000);
  EXPECT_EQ(pc.monotonic_us(), 40'002'001u);
  pc.delay_until_us(40'003'000);
  EXPECT_EQ(pc.now_ns(), 40'003'000'000u);
  pc.delay_until_us(40'002'000);  // already passed: no wait
  EXPECT_EQ(pc.now_ns(), 40'003'000'000u);
}

TEST(SimulatedPcClock, TimeOfDayCountsFromTheStartTime) {
  testing::TempDir dir;
  SimulatedPc pc(dir.path(), SimulatedPcOptions{{23, 59, 58, 95}});
  TimeOfDay t = pc.time_of_day();
  EXPECT_EQ((std::vector<int>{t.hour, t.minute, t.second, t.hundredths}),
            (std::vector<int>{23, 59, 58, 95}));
  // From 58.95 s, 9 ms stays within hundredth 95 and the tenth millisecond makes it 96. The 1040
  // ms that follow bring the total to 1050 ms, and 58.95 + 1.05 is exactly midnight, where all
  // four fields wrap to 0.
  pc.delay_ms(9);  // still within the same hundredth
  EXPECT_EQ(pc.time_of_day().hundredths, 95);
  pc.delay_ms(1);
  EXPECT_EQ(pc.time_of_day().hundredths, 96);
  pc.delay_ms(1040);  // past midnight
  t = pc.time_of_day();
  EXPECT_EQ((std::vector<int>{t.hour, t.minute, t.second, t.hundredths}),
            (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(SimulatedPcTest, WaitForReceiveEndsWhenAByteIsIn) {
  probe.line->send("x", 10 * kMs);
  std::uint64_t waited = pc.wait_for_receive(0, 100);
  // The byte starts at 10 ms and is in one character later, at 11,041,667 ns. The wait is reported
  // in whole microseconds, cut to 11,041, while the clock keeps the exact time.
  EXPECT_EQ(waited, (10 * kMs + kCharNs) / 1000);
  EXPECT_EQ(pc.now_ns(), 10 * kMs + kCharNs);
  EXPECT_EQ(pc.wait_for_receive(0, 100), 0u) << "already waiting";
  EXPECT_EQ(pc.port_in(kCom1 + UART_RX), 'x');
  EXPECT_EQ(pc.wait_for_receive(0, 100), 100'000u);
  // Waiting on a port where nothing can arrive still uses up the whole time, so a polling loop
  // with a time limit ends there too.
  EXPECT_EQ(pc.wait_for_receive(1, 5), 5'000u) << "nothing attached";
  EXPECT_EQ(pc.wait_for_receive(7, 5), 5'000u) << "no such port";
}

// --- The line --------------------------------------------------------------------

TEST_F(SimulatedPcTest, TransmittedBytesReachTheDeviceAtTheLineRate) {
  // Both writes happen at time 0: the first byte goes out at once and the second waits behind it,
  // so they arrive one character time apart.
  pc.port_out(kCom1 + UART_TX, 'A');
  pc.port_out(kCom1 + UART_TX, 'B');
  pc.advance_ns(3 * kCharNs);
  EXPECT_EQ(probe.bytes, "AB");
  EXPECT_EQ(probe.times, (std::vector<std::uint64_t>{kCharNs, 2 * kCharNs}));
}

TEST_F(SimulatedPcTest, DeviceBytesComeBackToBackAfterTheLineIsFree) {
  probe.line->send("ab", 0);
  probe.line->send("c", 0);  // queued behind "ab"
  pc.advance_ns(2 * kCharNs);
  EXPECT_EQ(pc.port_in(kCom1 + UART_RX), 'a');
  EXPECT_EQ(pc.port_in(kCom1 + UART_RX), 'b');
  EXPECT_EQ(pc.port_in(kCom1 + UART_LSR) & UART_LSR_DR, 0);
  pc.advance_ns(kCharNs);
  EXPECT_EQ(pc.port_in(kCom1 + UART_RX), 'c');
}

TEST_F(SimulatedPcTest, ALongReplyOverrunsAFifoNobodyReads) {
  probe.line->send(std::string(20, 'r'));
  pc.delay_ms(100);
  // Read before the loop, because reading the line status clears the overrun bit and the loop
  // would discard it. The FIFO holds 16 of the 20 bytes.
  EXPECT_EQ(pc.port_in(kCom1 + UART_LSR) & UART_LSR_OE, UART_LSR_OE);
  int kept = 0;
  while (pc.port_in(kCom1 + UART_LSR) & UART_LSR_DR) {
    pc.port_in(kCom1 + UART_RX);
    ++kept;
  }
  EXPECT_EQ(kept, 16);
}

TEST_F(SimulatedPcTest, DeviceDrivesTheModemStatusLines) {
  EXPECT_EQ(pc.port_in(kCom1 + UART_MSR) & 0xF0, 0) << "lines down until the device raises them";
  probe.line->set_cts(true);
  probe.line->set_dsr(true);
  EXPECT_EQ(pc.port_in(kCom1 + UART_MSR),
            UART_MSR_CTS | UART_MSR_DSR | UART_MSR_DCTS | UART_MSR_DDSR);
  probe.line->set_dcd(true);
  probe.line->set_ri(true);
  // The changes in CTS and DSR are gone because the read above cleared them. Raising RI sets no
  // change bit, since a 16550 flags only the end of a ring, when RI drops.
  EXPECT_EQ(pc.port_in(kCom1 + UART_MSR),
            UART_MSR_CTS | UART_MSR_DSR | UART_MSR_DCD | UART_MSR_RI | UART_MSR_DDCD);
  pc.detach(0);
  EXPECT_EQ(pc.port_in(kCom1 + UART_MSR) & 0xF0, 0) << "unplugged: lines down";
}

TEST_F(SimulatedPcTest, DeviceEventsRunInTimeOrder) {
  std::string order;
  probe.line->call_at(3 * kMs, [&] { order += "3"; });
  probe.line->call_at(1 * kMs, [&] { order += "1"; });
  // Callbacks due at the same time run in the order they were added, so "1b" follows "1".
  probe.line->call_at(1 * kMs, [&] { order += "1b"; });
  probe.line->call_at(0, [&] { order += "0"; });
  EXPECT_EQ(order, "") << "nothing runs until the clock moves";
  pc.delay_ms(2);
  EXPECT_EQ(order, "011b");
  pc.delay_ms(2);
  EXPECT_EQ(order, "011b3");
}

TEST_F(SimulatedPcTest, DetachDropsWhatIsStillOnTheLine) {
  probe.line->send("late", 0);
  bool ran = false;
  probe.line->call_at(kMs, [&] { ran = true; });
  // Unplugging cancels both the bytes still to come and the callbacks. A callback that ran later
  // could touch a device that no longer exists.
  pc.detach(0);
  pc.delay_ms(10);
  EXPECT_EQ(pc.port_in(kCom1 + UART_LSR) & UART_LSR_DR, 0);
  EXPECT_FALSE(ran);
  pc.port_out(kCom1 + UART_TX, 'z');
  pc.delay_ms(10);
  EXPECT_EQ(probe.bytes, "") << "sent into an unplugged port";
}

// --- Interrupts ------------------------------------------------------------------

// COM1 set up as the port driver does: receive interrupt on, FIFO trigger 1,
// OUT2 up, line 4 unmasked, a routine on vector 0x0C that drains the UART
// and ends the interrupt.
class InterruptTest : public SimulatedPcTest {
 protected:
  static constexpr std::uint8_t kVector = 0x0C;
  static constexpr std::uint8_t kMaskBit = 0x10;

  InterruptTest() {
    // The routine is in place before anything is enabled, and the UART's own enable comes last, so
    // no interrupt can find the wrong handler.
    pc.set_vector(kVector, InterruptHandler{&InterruptTest::routine, this});
    pc.port_out(kCom1 + UART_FCR, UART_FCR_ENABLE_FIFO | UART_FCR_TRIGGER_1);
    pc.port_out(kCom1 + UART_MCR, UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2);
    // Clears one bit only, leaving the other lines masked as they were.
    pc.port_out(pic::kMaskPort, pc.port_in(pic::kMaskPort) & ~kMaskBit);
    pc.port_out(kCom1 + UART_IER, UART_IER_RDI);
  }

  // A handler is a plain function with a context pointer, so the routine is static and gets the
  // fixture through `context`. It reads until no data is left, since a byte left behind would keep
  // the UART's request up.
  static void routine(void* context) {
    auto* self = static_cast<InterruptTest*>(context);
    ++self->calls;
    self->flag_in_routine = self->pc.interrupts_enabled();
    self->times.push_back(self->pc.now_ns());
    while (self->pc.port_in(kCom1 + UART_LSR) & UART_LSR_DR) {
      self->taken.push_back(static_cast<char>(self->pc.port_in(kCom1 + UART_RX)));
    }
    if (self->send_eoi) self->pc.port_out(pic::kCommandPort, pic::kNonSpecificEoi);
  }

  int calls = 0;
  // Starts as true so that finding it false proves the routine ran and saw interrupts off.
  bool flag_in_routine = true;
  bool send_eoi = true;
  std::string taken;
  std::vector<std::uint64_t> times;
};

TEST_F(InterruptTest, DeliveredWhenTheByteArrives) {
  probe.line->send("ab", kMs);
  pc.delay_ms(10);
  EXPECT_EQ(taken, "ab");
  // With the trigger at 1 each byte raises its own interrupt on arrival, one character time apart.
  EXPECT_EQ(times, (std::vector<std::uint64_t>{kMs + kCharNs, kMs + 2 * kCharNs}));
  EXPECT_FALSE(flag_in_routine) << "the routine runs with interrupts off";
  EXPECT_TRUE(pc.interrupts_enabled()) << "and the flag comes back after it";
}

TEST_F(InterruptTest, AbsentPortRaisesNoInterrupt) {
  pc.set_port_absent(0);
  probe.line->send("a");
  pc.delay_ms(5);
  EXPECT_EQ(calls, 0);
}

TEST_F(SimulatedPcTest, Com2InterruptsOnLineThreeVectorEleven) {
  Probe probe2;
  pc.attach(1, probe2);
  int calls = 0;
  struct Context {
    SimulatedPc* pc;
    int* calls;
  } context{&pc, &calls};
  // The lambda captures nothing, because only then can it convert to a plain function pointer.
  // What it needs travels in the context.
  pc.set_vector(0x0B, InterruptHandler{[](void* c) {
                                         auto* ctx = static_cast<Context*>(c);
                                         ++*ctx->calls;
                                         ctx->pc->port_in(kCom2 + UART_RX);
                                         ctx->pc->port_out(pic::kCommandPort, pic::kNonSpecificEoi);
                                       },
                                       &context});
  pc.port_out(pic::kMaskPort, pc.port_in(pic::kMaskPort) & ~0x08);
  pc.port_out(kCom2 + UART_FCR, UART_FCR_ENABLE_FIFO | UART_FCR_TRIGGER_1);
  pc.port_out(kCom2 + UART_IER, UART_IER_RDI);
  probe2.line->send("x");
  pc.delay_ms(5);
  EXPECT_EQ(calls, 1);
  // The second probe is a local that dies before the fixture's PC, so it has to be unplugged here.
  pc.detach(1);
}

// (The default handler, the blocks of an interrupt and the end of interrupt
// are the backend suite's: both machines are one board.)

// --- BIOS serial service ----------------------------------------------------------

struct RateCase {
  std::uint8_t rate_bits;
  std::uint16_t divisor;
};
// Supplies the test names, Rate0 to Rate7. The cast to int is needed because a std::uint8_t would
// print as a character.
void PrintTo(const RateCase& c, std::ostream* os) { *os << "Rate" << int{c.rate_bits}; }

class BiosInitTest : public SimulatedPcTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(BiosInitTest, ProgramsTheDivisorAndLineControl) {
  // Switched on first, so that reading 0 afterwards shows the BIOS cleared it.
  pc.port_out(kCom1 + UART_IER, UART_IER_RDI);
  // The rate sits in the top three bits: rate 4 gives 0x80 | 0x1B = 0x9B and divisor 96, that is
  // 115200 / 96 = 1200 baud.
  auto parameters = static_cast<std::uint8_t>((GetParam().rate_bits << 5) | 0x1B);  // 8E1
  std::uint16_t ax = pc.bios_serial(0, parameters, 0);
  // The divisor shares addresses with the data and interrupt enable registers and shows only while
  // DLAB is set. DLAB has to be cleared again before the interrupt enable register is read below.
  // Both divisor halves count, since 1047 does not fit in one byte.
  pc.port_out(kCom1 + UART_LCR, 0x1B | UART_LCR_DLAB);
  std::uint16_t divisor = static_cast<std::uint16_t>(pc.port_in(kCom1 + UART_DLL) |
                                                     (pc.port_in(kCom1 + UART_DLM) << 8));
  pc.port_out(kCom1 + UART_LCR, 0x1B);
  EXPECT_EQ(divisor, GetParam().divisor);
  EXPECT_EQ(pc.port_in(kCom1 + UART_LCR), 0x1B);
  EXPECT_EQ(pc.port_in(kCom1 + UART_IER), 0) << "the BIOS switches the UART's interrupts off";
  EXPECT_EQ(ax, (UART_LSR_THRE | UART_LSR_TEMT) << 8) << "status as function 3";
}

INSTANTIATE_TEST_SUITE_P(SimulatedPcBiosRates, BiosInitTest,
                         ::testing::Values(RateCase{0, 1047}, RateCase{1, 768}, RateCase{2, 384},
                                           RateCase{3, 192}, RateCase{4, 96}, RateCase{5, 48},
                                           RateCase{6, 24}, RateCase{7, 12}),
                         ::testing::PrintToStringParamName());

TEST_F(SimulatedPcTest, BiosInitWith0xE3Is9600EightNoneOne) {
  // 0xE3 is 111 00011 in binary: rate 7, divisor 12, then line control 0x03 for 8 data bits, no
  // parity and one stop bit.
  pc.bios_serial(0, 0xE3, 0);
  EXPECT_EQ(pc.port_in(kCom1 + UART_LCR), UART_LCR_WLEN8);
  EXPECT_EQ(pc.uart(0).character_time_ns(), kCharNs);
}

TEST_F(SimulatedPcTest, BiosSendRaisesDtrAndRtsAndSendsTheByte) {
  probe.ready();
  // Starts with DTR and RTS down, so finding them up afterwards is the BIOS's doing.
  pc.port_out(kCom1 + UART_MCR, UART_MCR_OUT2 | UART_MCR_OUT1);
  std::uint16_t ax = pc.bios_serial(1, 'S', 0);
  EXPECT_EQ(ax & 0x8000, 0);
  EXPECT_EQ(ax & 0xFF, 'S');
  EXPECT_EQ(pc.port_in(kCom1 + UART_MCR), UART_MCR_DTR | UART_MCR_RTS)
      << "the BIOS writes MCR := DTR|RTS, dropping OUT1 and OUT2";
  pc.delay_ms(2);
  EXPECT_EQ(probe.bytes, "S");
}

TEST_F(SimulatedPcTest, BiosSendWaitsForTheTransmitter) {
  probe.ready();
  // With the FIFO on, THRE means the transmit FIFO is empty: the first byte
  // goes to the shifter, the second waits in the FIFO, and each further one
  // waits a character time for the FIFO to empty.
  for (int i = 0; i < 4; ++i) pc.bios_serial(1, static_cast<std::uint8_t>('0' + i), 0);
  EXPECT_EQ(pc.now_ns(), 2 * kCharNs);
  // When the fourth call returns, the third byte has just begun to shift out and the fourth is in
  // the FIFO, so two more character times empty the transmitter.
  pc.advance_ns(2 * kCharNs);
  EXPECT_EQ(probe.bytes, "0123");
  EXPECT_EQ(probe.times.back(), 4 * kCharNs);
}

TEST_F(SimulatedPcTest, BiosSendWaitsForCtsAndDsr) {
  probe.ready();
  probe.line->set_cts(false);
  // The callback runs inside the BIOS call, whose waiting is what moves the clock.
  probe.line->call_at(300 * kMs, [&] { probe.line->set_cts(true); });
  std::uint16_t ax = pc.bios_serial(1, 'c', 0);
  EXPECT_EQ(ax & 0x8000, 0);
  EXPECT_EQ(pc.now_ns(), 300 * kMs) << "sent as soon as CTS came up";
}

TEST_F(SimulatedPcTest, BiosSendTimesOutAfterOneSecond) {
  // One of the two lines is up in each round, so neither alone is enough to send. A failed call
  // still gives the character back in AL, with bit 15 of AX as the only sign of failure.
  for (bool cts_up : {false, true}) {
    probe.line->set_cts(cts_up);
    probe.line->set_dsr(!cts_up);
    std::uint64_t start = pc.now_ns();
    std::uint16_t ax = pc.bios_serial(1, 't', 0);
    EXPECT_EQ(ax & 0x8000, 0x8000) << "time-out bit, cts " << cts_up;
    EXPECT_EQ(ax & 0xFF, 't');
    EXPECT_EQ(pc.now_ns() - start, 1'000 * kMs);
  }
  pc.delay_ms(5);
  EXPECT_EQ(probe.bytes, "") << "nothing sent";
}

TEST_F(SimulatedPcTest, BiosReceiveReturnsTheByteWithTheLineStatus) {
  probe.ready();
  probe.line->send("r", 200 * kMs);
  std::uint16_t ax = pc.bios_serial(2, 0, 0);
  EXPECT_EQ(ax, 'r') << "AH holds only the error bits, none here";
  EXPECT_EQ(pc.now_ns(), 200 * kMs + kCharNs);
  EXPECT_EQ(pc.port_in(kCom1 + UART_MCR), UART_MCR_DTR)
      << "the BIOS writes MCR := DTR, dropping RTS and OUT2";
  EXPECT_FALSE(probe.rts);
}

TEST_F(SimulatedPcTest, BiosReceiveReportsAnOverrun) {
  probe.ready();
  probe.line->send(std::string(17, 'o'));
  pc.delay_ms(50);
  std::uint16_t ax = pc.bios_serial(2, 0, 0);
  // The 17th byte found the FIFO full and set the overrun bit. No earlier line status read has
  // cleared it, so the BIOS returns it in AH together with the oldest byte.
  EXPECT_EQ(ax, (UART_LSR_OE << 8) | 'o');
}

TEST_F(SimulatedPcTest, BiosReceiveTimesOutAfterOneSecond) {
  struct Case {
    bool dsr;
    const char* what;
  };
  for (Case c : {Case{true, "no byte"}, Case{false, "no DSR"}}) {
    probe.line->set_dsr(c.dsr);
    std::uint64_t start = pc.now_ns();
    std::uint16_t ax = pc.bios_serial(2, 0, 0);
    EXPECT_EQ(ax & 0x8000, 0x8000) << c.what;
    EXPECT_EQ(pc.now_ns() - start, 1'000 * kMs) << c.what;
  }
  // Without DSR a waiting byte is not taken.
  probe.line->send("w");
  pc.delay_ms(2);
  // DSR is still down from the last case, so the call times out with the byte already in. Reading
  // the data register afterwards shows it was left in the FIFO.
  EXPECT_EQ(pc.bios_serial(2, 0, 0) & 0x8000, 0x8000);
  EXPECT_EQ(pc.port_in(kCom1 + UART_RX), 'w');
}

TEST_F(SimulatedPcTest, BiosStatusIsLineStatusAndModemStatus) {
  probe.ready();
  pc.port_in(kCom1 + UART_MSR);  // clear the deltas
  probe.line->send("s");
  pc.delay_ms(2);
  std::uint16_t ax = pc.bios_serial(3, 0, 0);
  EXPECT_EQ(ax,
            ((UART_LSR_DR | UART_LSR_THRE | UART_LSR_TEMT) << 8) | (UART_MSR_CTS | UART_MSR_DSR));
  EXPECT_EQ(pc.now_ns(), 2 * kMs) << "a status query does not wait";
}

TEST_F(SimulatedPcTest, BiosRefusesAbsentAndUnknownPorts) {
  pc.set_port_absent(1);
  // Index 1 is a real port made absent, 4 is one past the last, and 0xFFFF is what -1 becomes in
  // 16 bits. All functions give the time-out bit alone, with no status bits and no character.
  for (std::uint16_t port : {1, 4, 0xFFFF}) {
    for (std::uint8_t function : {0, 1, 2, 3}) {
      EXPECT_EQ(pc.bios_serial(function, 0x41, port), 0x8000) << port << " " << int{function};
    }
  }
  EXPECT_EQ(pc.now_ns(), 0u) << "nothing waited";
  // COM1 is unchanged, so a bad port number was not folded onto a real port.
  EXPECT_EQ(pc.port_in(kCom1 + UART_MCR), UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2);
}

// --- Console -----------------------------------------------------------------------

TEST_F(SimulatedPcTest, ConsoleIsRecorded) {
  pc.console_print("Erro\x87");
  pc.console_clear();
  pc.console_wait_key();
  // Clearing the screen is counted but does not erase the recorded text, and the byte 0x87 is kept
  // as it was printed, without conversion.
  EXPECT_EQ(pc.console_output(), "Erro\x87");
  EXPECT_EQ(pc.screens_cleared(), 1);
  EXPECT_EQ(pc.keys_waited(), 1);
}

}  // namespace
}  // namespace tamiro
