// The cases every machine behind link/platform.h must pass alike (see
// backend_suite.h): INT 14h, the receive interrupt and the FIFO, the waits,
// and the file errors.
#include "tests/platform/suite/backend_suite.h"

#include <functional>
#include <vector>

#include "platform/pc/pc_bios_serial.h"
#include "platform/pc/pc_hardware.h"
#include "tests/platform/suite/receive_routine.h"
#include "tests/support/system_reasons.h"

namespace tamiro::testing {
namespace {

using namespace uart;

constexpr std::uint16_t kCom1 = pc::kComBases[0];
constexpr std::uint8_t kCom1Vector = pic::kFirstVector + 4;
constexpr std::uint8_t kLine4 = 0x10;
constexpr std::uint16_t kTimedOut = static_cast<std::uint16_t>(pc::kBiosTimeout) << 8;
// Four character times at 9600 8N1: the FIFO's character time-out.
constexpr std::uint64_t kCharacterTimeoutUs = 4 * 10 * 1'000'000 / 9600;

class Machine {
 public:
  explicit Machine(const BackendCase& c) : backend_(c.make()), pc(backend_->pc()) {
    routine.pc = &pc;
    routine.interrupts_enabled = [b = backend_.get()] { return b->interrupts_enabled(); };
    pc.port_in(kCom1 + UART_MSR);  // the deltas since the line came up
  }

  Backend& backend() { return *backend_; }

  bool data_ready() { return (pc.port_in(kCom1 + UART_LSR) & UART_LSR_DR) != 0; }

  // Lets the machine's time pass, 2 ms at a time, until `done` holds or
  // five seconds have gone by; tells whether it held.
  bool pass_until(const std::function<bool()>& done) {
    for (int i = 0; i < 2500; ++i) {
      if (done()) return true;
      pc.delay_ms(2);
    }
    return done();
  }

  // Lets `bytes` arrive with interrupts disabled, so that they wait in the
  // port, all of them (the simulated line takes a character time for each).
  void arrive_held(std::string_view bytes) {
    pc.disable_interrupts();
    backend_->send(bytes);
    pass_until([&] { return data_ready(); });
    pc.delay_ms(static_cast<unsigned>(2 * bytes.size()));
  }

  // What the port driver's open does: vector, OUT2, unmask, IER bit 0.
  void arm() {
    pc.set_vector(kCom1Vector, InterruptHandler{&ReceiveRoutine::run, &routine});
    pc.port_out(kCom1 + UART_MCR, UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2);
    pc.port_out(pic::kMaskPort, pc.port_in(pic::kMaskPort) & ~kLine4);
    pc.port_out(kCom1 + UART_IER, UART_IER_RDI);
  }

 private:
  std::unique_ptr<Backend> backend_;

 public:
  Platform& pc;
  ReceiveRoutine routine;
};

// --- INT 14h ---------------------------------------------------------------

struct InitialiseCase {
  std::uint8_t parameters;
  std::uint16_t divisor;
};

TEST_P(BackendTest, BiosInitialiseSetsDivisorAndLineControlAndReturnsTheStatus) {
  Machine m(GetParam());
  for (InitialiseCase c : {InitialiseCase{0x43, 384}, InitialiseCase{0x1A, 1047},
                           InitialiseCase{0x8F, 96}, InitialiseCase{0xE3, 12}}) {
    SCOPED_TRACE(c.parameters);
    m.pc.port_out(kCom1 + UART_IER, UART_IER_RDI);
    EXPECT_EQ(m.pc.bios_serial(0, c.parameters, 0), 0x6030);  // idle line, CTS and DSR
    EXPECT_EQ(m.pc.port_in(kCom1 + UART_LCR), c.parameters & 0x1F);
    EXPECT_EQ(m.pc.port_in(kCom1 + UART_IER), 0);
    m.pc.port_out(kCom1 + UART_LCR, UART_LCR_DLAB | (c.parameters & 0x1F));
    EXPECT_EQ(m.pc.port_in(kCom1 + UART_DLL), c.divisor & 0xFF);
    EXPECT_EQ(m.pc.port_in(kCom1 + UART_DLM), c.divisor >> 8);
    m.pc.port_out(kCom1 + UART_LCR, c.parameters & 0x1F);
  }
}

TEST_P(BackendTest, BiosSendRaisesDtrAndRtsAloneAndSendsTheByte) {
  Machine m(GetParam());
  m.pc.port_out(kCom1 + UART_MCR, UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2);
  const std::uint16_t ax = m.pc.bios_serial(1, 'A', 0);
  EXPECT_EQ(ax & 0xFF, 'A');
  EXPECT_EQ(ax & kTimedOut, 0);
  EXPECT_NE(ax & (UART_LSR_THRE << 8), 0);
  // MCR := DTR|RTS: OUT2 drops with it, as on the PC BIOS.
  EXPECT_EQ(m.pc.port_in(kCom1 + UART_MCR), UART_MCR_DTR | UART_MCR_RTS);
  EXPECT_EQ(m.backend().received(1), "A");
}

TEST_P(BackendTest, BiosStatusAndReceive) {
  Machine m(GetParam());
  EXPECT_EQ(m.pc.bios_serial(3, 0, 0), 0x6030);
  m.backend().send("Z");
  ASSERT_TRUE(m.pass_until([&] { return m.data_ready(); }));
  EXPECT_EQ(m.pc.bios_serial(3, 0, 0) & 0xFF3F, 0x6130);  // data ready, CTS and DSR
  EXPECT_EQ(m.pc.bios_serial(2, 0, 0), 'Z');              // no error bits, the byte
  // MCR := DTR: RTS drops, as on the PC BIOS.
  EXPECT_EQ(m.pc.port_in(kCom1 + UART_MCR), UART_MCR_DTR);
  EXPECT_FALSE(m.data_ready());
}

TEST_P(BackendTest, BiosReceiveWaitsForTheByte) {
  Machine m(GetParam());
  m.backend().send("k", 50);
  EXPECT_EQ(m.pc.bios_serial(2, 0, 0), 'k');
}

TEST_P(BackendTest, BiosReceiveTimesOutAfterTheServicesTimeOut) {
  Machine m(GetParam());
  const std::uint64_t start = m.pc.monotonic_us();
  EXPECT_NE(m.pc.bios_serial(2, 0, 0) & kTimedOut, 0);
  EXPECT_GE(m.pc.monotonic_us() - start, kBiosTimeoutNs / 1000);
}

TEST_P(BackendTest, BiosAbsentPortsTimeOutAtOnceAndUnknownFunctionsKeepAx) {
  Machine m(GetParam());
  for (std::uint16_t port : {1, 3, 4, 0xFFFF}) {
    for (std::uint8_t function = 0; function <= 3; ++function) {
      EXPECT_EQ(m.pc.bios_serial(function, 'x', port), kTimedOut) << port << " " << +function;
    }
  }
  EXPECT_EQ(m.pc.bios_serial(7, 0x42, 0), 0x0742);
}

// --- The receive interrupt and the FIFO ---------------------------------------

TEST_P(BackendTest, BytesArrivingWithTheFlagSetGoToTheRoutine) {
  Machine m(GetParam());
  m.arm();
  m.backend().send("abc", 20);
  EXPECT_TRUE(m.pass_until([&] { return m.routine.received == "abc"; })) << m.routine.received;
  // The routine ran with the flag cleared, which its return restored.
  EXPECT_FALSE(m.routine.flag_seen_set);
  EXPECT_TRUE(m.backend().interrupts_enabled());
}

TEST_P(BackendTest, HeldWhileTheFlagIsClearAndTakenWhenItIsSet) {
  Machine m(GetParam());
  // FIFO off: a byte raises the interrupt at once. (The simulated PC starts
  // with it on, as an earlier run leaves the UART; the host as the device
  // opens. Without the FIFO a second byte would overrun the simulated
  // holding register, while the host's device keeps every byte.)
  m.pc.port_out(kCom1 + UART_FCR, 0);
  m.arm();
  m.arrive_held("x");
  EXPECT_EQ(m.routine.calls, 0);
  EXPECT_TRUE(m.data_ready());  // still there for the poller
  m.pc.enable_interrupts();
  EXPECT_EQ(m.routine.calls, 1);
  EXPECT_EQ(m.routine.received, "x");
}

struct BlockCase {
  const char* name;
  void (*block)(Platform& pc);
  void (*unblock)(Platform& pc);
};

TEST_P(BackendTest, HeldBackWhileBlockedAndDeliveredOnceLifted) {
  const BlockCase blocks[] = {
      {"line masked", [](Platform& pc) { pc.port_out(pic::kMaskPort, 0xFF); },
       [](Platform& pc) {
         pc.port_out(pic::kMaskPort, static_cast<std::uint8_t>(0xFF & ~kLine4));
       }},
      {"OUT2 down",
       [](Platform& pc) { pc.port_out(kCom1 + UART_MCR, UART_MCR_DTR | UART_MCR_RTS); },
       [](Platform& pc) {
         pc.port_out(kCom1 + UART_MCR, UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2);
       }},
      {"receive interrupt off", [](Platform& pc) { pc.port_out(kCom1 + UART_IER, 0); },
       [](Platform& pc) { pc.port_out(kCom1 + UART_IER, UART_IER_RDI); }},
      {"flag clear", [](Platform& pc) { pc.disable_interrupts(); },
       [](Platform& pc) { pc.enable_interrupts(); }},
  };
  for (const BlockCase& c : blocks) {
    SCOPED_TRACE(c.name);
    Machine m(GetParam());
    m.arm();
    c.block(m.pc);
    m.backend().send("zz");
    EXPECT_TRUE(m.pass_until([&] { return m.data_ready(); }));
    m.pc.delay_ms(50);
    EXPECT_EQ(m.routine.calls, 0);
    EXPECT_TRUE(m.data_ready());  // the bytes stay for the poller
    c.unblock(m.pc);
    EXPECT_TRUE(m.pass_until([&] { return m.routine.calls >= 1; }));
    EXPECT_EQ(m.routine.received, "zz");
  }
}

// Every vector starts with the PC BIOS's handler for unexpected
// interrupts: it masks the line and ends the interrupt.
TEST_P(BackendTest, AnInterruptNobodyTookIsMaskedAndEnded) {
  Machine m(GetParam());
  EXPECT_EQ(m.pc.get_vector(kCom1Vector), m.backend().default_handler());
  m.pc.port_out(kCom1 + UART_MCR, UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2);
  m.pc.port_out(pic::kMaskPort, m.pc.port_in(pic::kMaskPort) & ~kLine4);
  m.pc.port_out(kCom1 + UART_IER, UART_IER_RDI);
  m.backend().send("x");
  EXPECT_TRUE(m.pass_until([&] { return (m.pc.port_in(pic::kMaskPort) & kLine4) != 0; }))
      << "line 4 masked again";
  m.pc.port_out(pic::kCommandPort, pic::kOcw3ReadIsr);
  EXPECT_EQ(m.pc.port_in(pic::kCommandPort), 0) << "and the interrupt ended";
  m.pc.port_out(pic::kCommandPort, pic::kOcw3ReadIrr);
  m.pc.port_out(kCom1 + UART_IER, 0);
}

TEST_P(BackendTest, ALineInServiceTakesNothingUntilItsEndOfInterrupt) {
  Machine m(GetParam());
  m.routine.send_eoi = false;
  m.arm();
  m.backend().send("1");
  ASSERT_TRUE(m.pass_until([&] { return m.routine.calls == 1; }));
  // OCW3: the in-service register shows line 4; a specific EOI of line 3
  // leaves it.
  m.pc.port_out(pic::kCommandPort, pic::kOcw3ReadIsr);
  EXPECT_EQ(m.pc.port_in(pic::kCommandPort), kLine4);
  m.pc.port_out(pic::kCommandPort, pic::kSpecificEoi | 3);
  EXPECT_EQ(m.pc.port_in(pic::kCommandPort), kLine4);
  m.pc.port_out(pic::kCommandPort, pic::kOcw3ReadIrr);
  m.backend().send("2");
  EXPECT_TRUE(m.pass_until([&] { return m.data_ready(); }));
  m.pc.delay_ms(50);
  EXPECT_EQ(m.routine.calls, 1);  // still in service
  m.pc.port_out(pic::kCommandPort, pic::kSpecificEoi | 4);
  EXPECT_TRUE(m.pass_until([&] { return m.routine.calls == 2; }));
  EXPECT_EQ(m.routine.received, "12");
}

// With the FIFO on at trigger level 14 (as the port driver sets it), a few
// bytes raise the interrupt only at their character time-out; fourteen and
// more at once.
TEST_P(BackendTest, WithTheFifoOnAFewBytesWaitForTheCharacterTimeOut) {
  Machine m(GetParam());
  m.pc.port_out(kCom1 + UART_FCR, 0xC7);
  m.arm();
  const std::uint64_t sent_us = m.pc.monotonic_us();
  m.backend().send("abc");
  EXPECT_TRUE(m.pass_until([&] { return m.routine.calls > 0; }));
  EXPECT_EQ(m.routine.received, "abc");
  EXPECT_GE(m.routine.first_call_us - sent_us, kCharacterTimeoutUs);
}

TEST_P(BackendTest, WithTheFifoOnTheTriggerLevelRaisesTheInterruptAtOnce) {
  Machine m(GetParam());
  m.pc.port_out(kCom1 + UART_FCR, 0xC7);
  m.arm();
  const std::string bytes = "fourteen bytes+";
  m.arrive_held(bytes);
  m.pc.enable_interrupts();
  EXPECT_EQ(m.routine.calls, 1);
  EXPECT_EQ(m.routine.received, bytes);
}

TEST_P(BackendTest, InterruptIdentification) {
  Machine m(GetParam());
  m.pc.port_out(kCom1 + UART_IER, 0);
  m.pc.port_out(kCom1 + UART_FCR, 0);
  EXPECT_EQ(m.pc.port_in(kCom1 + UART_IIR), UART_IIR_NO_INT);
  m.pc.port_out(kCom1 + UART_FCR, UART_FCR_ENABLE_FIFO);
  EXPECT_EQ(m.pc.port_in(kCom1 + UART_IIR), UART_IIR_FIFO_ENABLED | UART_IIR_NO_INT);
  m.pc.port_out(kCom1 + UART_IER, UART_IER_RDI);
  m.arrive_held("x");
  EXPECT_EQ(m.pc.port_in(kCom1 + UART_IIR), UART_IIR_FIFO_ENABLED | UART_IIR_RDI);
  m.pc.port_out(kCom1 + UART_IER, 0);
}

TEST_P(BackendTest, ClearingTheReceiveFifoOrDiscardingDropsWhatWasNotRead) {
  Machine m(GetParam());
  for (bool by_fcr : {true, false}) {
    SCOPED_TRACE(by_fcr ? "FCR" : "discard_input");
    m.arrive_held("stale bytes");
    ASSERT_TRUE(m.data_ready());
    if (by_fcr) {
      m.pc.port_out(kCom1 + UART_FCR, 0xC7);
    } else {
      m.pc.discard_input(0);
    }
    EXPECT_FALSE(m.data_ready());
  }
  m.backend().send("own");
  std::string got;
  m.pass_until([&] {
    while (m.data_ready()) got.push_back(static_cast<char>(m.pc.port_in(kCom1 + UART_RX)));
    return got.size() >= 3;
  });
  EXPECT_EQ(got, "own");
}

// --- Waits -----------------------------------------------------------------------

// Both machines run the same 16550: in loopback the transmitter feeds the
// receiver and MSR shows MCR's outputs, and nothing reaches the line.
TEST_P(BackendTest, LoopbackTurnsTheTransmitterBackAndMirrorsTheModemOutputs) {
  Machine m(GetParam());
  m.pc.disable_interrupts();
  m.pc.port_out(kCom1 + UART_MCR, UART_MCR_LOOP | UART_MCR_RTS | UART_MCR_OUT1);
  EXPECT_EQ(m.pc.port_in(kCom1 + UART_MSR) & 0xF0, UART_MSR_CTS | UART_MSR_RI);
  m.pc.port_out(kCom1 + UART_TX, 'L');
  ASSERT_TRUE(m.pass_until([&] { return m.data_ready(); }));
  EXPECT_EQ(m.pc.port_in(kCom1 + UART_RX), 'L');
  m.pc.port_out(kCom1 + UART_MCR, UART_MCR_DTR | UART_MCR_RTS);
  m.pc.port_out(kCom1 + UART_TX, 'W');
  EXPECT_EQ(m.backend().received(1), "W");
}

TEST_P(BackendTest, AWaitForReceiveEndsWhenAByteWaitsAndLastsItsTimeOtherwise) {
  Machine m(GetParam());
  const std::uint64_t start = m.pc.monotonic_us();
  EXPECT_GE(m.pc.wait_for_receive(0, 30), 30'000u);
  EXPECT_GE(m.pc.monotonic_us() - start, 30'000u);
  EXPECT_FALSE(m.data_ready());
  // A port that cannot be used: the wait still lasts its time.
  EXPECT_GE(m.pc.wait_for_receive(1, 20), 20'000u);

  m.backend().send("!", 20);
  const std::uint64_t waited = m.pc.wait_for_receive(0, 5000);
  EXPECT_TRUE(m.data_ready());
  EXPECT_LT(waited, 5'000'000u);  // ended by the byte
}

// Told how many bytes will come, a wait ends with at least the first of
// them waiting (the host sleeps through the rest; the simulated PC, whose
// wakes cost nothing, ends at the first), and all of them are read.
TEST_P(BackendTest, AWaitForBytesEndsWithTheBytesComing) {
  Machine m(GetParam());
  m.pc.disable_interrupts();
  m.backend().send("0123456789", 10);
  m.pc.wait_for_bytes(0, 5000, 10);
  EXPECT_TRUE(m.data_ready());
  std::string got;
  m.pass_until([&] {
    while (m.data_ready()) got.push_back(static_cast<char>(m.pc.port_in(kCom1 + UART_RX)));
    return got.size() >= 10;
  });
  EXPECT_EQ(got, "0123456789");
}

TEST_P(BackendTest, DeadlineWaitsNeverEndEarly) {
  Machine m(GetParam());
  for (bool flag : {true, false}) {
    if (flag) {
      m.pc.enable_interrupts();
    } else {
      m.pc.disable_interrupts();
    }
    for (std::uint64_t span_us : {0u, 1u, 50u, 300u, 2000u}) {
      const std::uint64_t deadline = m.pc.monotonic_us() + span_us;
      m.pc.delay_until_us(deadline);
      EXPECT_GE(m.pc.monotonic_us(), deadline) << span_us;
    }
    const std::uint64_t before = m.pc.monotonic_us();
    m.pc.delay_ms(3);
    EXPECT_GE(m.pc.monotonic_us() - before, 3000u);
  }
}

// --- Files and failures ---------------------------------------------------------

TEST_P(BackendTest, FileFailuresNameTheFullNameAndTheSystemsReason) {
  Machine m(GetParam());
  const std::filesystem::path root = m.backend().root();
  std::filesystem::create_directory(root / "Dir");
  const std::string missing = full_name(root / "none.txt");
  const std::string dir = full_name(root / "Dir");

  EXPECT_EQ(m.pc.open_file("none.txt", FileMode::kReadBinary), nullptr);
  EXPECT_EQ(m.pc.last_error(), missing + ": " + reason_no_such_file());
  EXPECT_EQ(m.pc.open_file("NODIR\\x.txt", FileMode::kWrite), nullptr);
  EXPECT_EQ(m.pc.last_error(), full_name(root / "NODIR" / "x.txt") + ": " + reason_no_such_path());
  EXPECT_EQ(m.pc.open_file("Dir", FileMode::kWrite), nullptr);
  EXPECT_EQ(m.pc.last_error(), dir + ": " + reason_is_a_directory());
  EXPECT_FALSE(m.pc.remove_file("none.txt"));
  EXPECT_EQ(m.pc.last_error(), missing + ": " + reason_no_such_file());
  EXPECT_FALSE(m.pc.rename_file("none.txt", "other.txt"));
  EXPECT_EQ(m.pc.last_error(),
            missing + " -> " + full_name(root / "other.txt") + ": " + reason_no_such_file());
  EXPECT_FALSE(m.pc.replace_file("none.txt", "x"));
  EXPECT_EQ(m.pc.last_error(), missing + ": " + reason_no_such_file());
}

// A port problem is the last failure as a file's is: whichever came last.
TEST_P(BackendTest, TheLastFailureIsTheReasonWhetherPortOrFile) {
  Machine m(GetParam());
  std::string problem;
  EXPECT_FALSE(m.pc.serial_port_usable(7, problem));
  EXPECT_EQ(problem, no_such_port_problem(7));
  EXPECT_EQ(m.pc.last_error(), problem);
  EXPECT_EQ(m.pc.open_file("none.txt", FileMode::kReadBinary), nullptr);
  EXPECT_EQ(m.pc.last_error(),
            full_name(m.backend().root() / "none.txt") + ": " + reason_no_such_file());
  EXPECT_FALSE(m.pc.serial_port_usable(1, problem));
  EXPECT_EQ(problem.rfind("COM2", 0), 0u) << problem;
  EXPECT_EQ(m.pc.last_error(), problem);
  EXPECT_TRUE(m.pc.serial_port_usable(0, problem)) << problem;
  EXPECT_EQ(problem, "");
}

}  // namespace
}  // namespace tamiro::testing
