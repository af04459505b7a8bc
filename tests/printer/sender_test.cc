// The frame builder and sender on the simulated PC with the scripted printer:
// the exact bytes on the line, their pacing on CTS, and the ways a frame
// does not go out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "front/exchange.h"
#include "front/exchange_files.h"
#include "platform/pc/pc_bios_serial.h"
#include "platform/pc/pc_hardware.h"
#include "tests/support/run_fixture.h"
#include "wire/protocol.h"

namespace tamiro {
namespace {

constexpr std::uint64_t kMs = 1'000'000;

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// Known answers for the sum, independent of the emulator that shares it.
TEST(FrameSum, KnownAnswers) {
  EXPECT_EQ(protocol::checksum(bytes({0x02, 0x31, 0x32, 0x33, 0x34, 0x31, 0x33, 0x30, 0x03})),
            0x0163);
  EXPECT_EQ(protocol::checksum(bytes({0x02, 0x30, 0x30, 0x30, 0x30, 0x03})), 0x00C5);
  EXPECT_EQ(protocol::checksum(bytes({0x87})), 135);
  EXPECT_EQ(protocol::checksum(std::string(256, '\xFF')), 256 * 255);
  // The frame the tests' printer and the emulator build: "130" with the id
  // 1234, the sum's high byte first.
  EXPECT_EQ(protocol::build_frame("1234", "130"),
            bytes({0x02, 0x31, 0x32, 0x33, 0x34, 0x31, 0x33, 0x30, 0x03, 0x01, 0x63}));
}

class FrameSenderTest : public testing::RunFixture, public ::testing::WithParamInterface<int> {
 protected:
  FrameSenderTest() { run.IMODOESCRITA = static_cast<std::int16_t>(GetParam()); }

  // Sends `text` and lets its last byte reach the printer.
  void send(std::string_view text) {
    MONTAPROTOCOLOTORVI(run, text);
    pc.advance_ns(5 * kMs);
  }
};

INSTANTIATE_TEST_SUITE_P(BothModes, FrameSenderTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "Bios" : "Direct"; });

TEST_P(FrameSenderTest, Command130WithTheId1234GoesOutByteForByte) {
  pc.advance_ns(12'340 * kMs);  // 10:00:12.34: the id is 1234
  send("130");
  EXPECT_EQ(run.exchange.IRETORNO, 1);
  EXPECT_EQ(printer.raw(),
            bytes({0x02, 0x31, 0x32, 0x33, 0x34, 0x31, 0x33, 0x30, 0x03, 0x01, 0x63}));
}

TEST_P(FrameSenderTest, EmptyTextGivesTheEightByteFrame) {
  send("");
  EXPECT_EQ(run.exchange.IRETORNO, 1);
  EXPECT_EQ(printer.raw(), bytes({0x02, 0x30, 0x30, 0x30, 0x30, 0x03, 0x00, 0xC5}));
}

TEST_P(FrameSenderTest, HighTextBytesAddTheirUnsignedValue) {
  send("\x87");
  EXPECT_EQ(printer.raw(), bytes({0x02, 0x30, 0x30, 0x30, 0x30, 0x87, 0x03, 0x01, 0x4C}));
}

TEST_P(FrameSenderTest, TheTextEndsAtItsTerminator) {
  send(std::string_view("13\0xx", 5));
  ASSERT_EQ(printer.frames().size(), 1u);
  EXPECT_EQ(printer.frames()[0].text, "13");
  EXPECT_TRUE(printer.frames()[0].checksum_ok);
}

// The first byte waits 2 ms after its poll; every later one goes 2 ms after
// the byte before it, the poll's time included in those 2 ms.
TEST_P(FrameSenderTest, EachByteGoesTwoMillisecondsAfterTheOneBefore) {
  const std::string text = "241" + std::string(13, ' ');
  const std::uint64_t start = pc.now_ns();
  send(text);
  const auto& got = printer.bytes();
  ASSERT_EQ(got.size(), text.size() + 8);
  EXPECT_GE(got[0].at_ns - start, 2 * kMs + 1'000'000);  // the wait, then one character time
  for (std::size_t i = 1; i < got.size(); ++i) {
    const std::uint64_t gap = got[i].at_ns - got[i - 1].at_ns;
    EXPECT_GE(gap, 2 * kMs) << "byte " << i;
    EXPECT_LT(gap, 2 * kMs + kMs / 20) << "byte " << i;
  }
  EXPECT_GE(got.back().at_ns - start, 2 * kMs * got.size());
  EXPECT_FALSE(pc.interrupts_enabled()) << "left disabled for the reply reader";
}

// CTS held down from the start: ten not-ready polls are waited out, the
// eleventh ends the send with nothing sent.
struct CtsCase {
  const char* name;
  std::uint64_t low_ns;
  bool sent;
};
void PrintTo(const CtsCase& c, std::ostream* os) { *os << c.name; }

class FrameSenderCtsTest : public testing::RunFixture,
                           public ::testing::WithParamInterface<std::tuple<CtsCase, int>> {};

TEST_P(FrameSenderCtsTest, TheEleventhNotReadyPollGivesUp) {
  const auto& [cts, mode] = GetParam();
  run.IMODOESCRITA = static_cast<std::int16_t>(mode);
  printer.hold_cts_low(cts.low_ns);
  const std::uint64_t start = pc.now_ns();
  MONTAPROTOCOLOTORVI(run, "130");
  const std::uint64_t elapsed = pc.now_ns() - start;
  pc.advance_ns(5 * kMs);
  EXPECT_EQ(pc.interrupts_enabled(), !cts.sent) << "left disabled only for a reply to read";
  if (cts.sent) {
    EXPECT_EQ(run.exchange.IRETORNO, 1);
    EXPECT_EQ(printer.texts(), std::vector<std::string>{"130"});
    EXPECT_GE(elapsed, 1'000 * kMs);
  } else {
    EXPECT_EQ(run.exchange.IRETORNO, 0);
    EXPECT_TRUE(printer.bytes().empty());
    EXPECT_EQ(status(), "006016001");
    EXPECT_GE(elapsed, 1'100 * kMs);
    EXPECT_LT(elapsed, 1'110 * kMs);
    // The triple is not the sender's to change.
    EXPECT_EQ(run.ACK, 21);
    EXPECT_EQ(run.ST1, 1);
    EXPECT_EQ(run.ST2, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameSenderCtsTest,
    ::testing::Combine(::testing::Values(CtsCase{"TenPolls", 950 * kMs, true},
                                         CtsCase{"ElevenPolls", 1'050 * kMs, false},
                                         CtsCase{"Forever", 3'600'000 * kMs, false}),
                       ::testing::Values(0, 1)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == 0 ? "Bios" : "Direct");
    });

TEST_P(FrameSenderTest, CtsDroppingMidFrameStopsTheSendWhereItIs) {
  printer.drop_cts_after(3, 3'600'000 * kMs);
  const std::string frame = protocol::build_frame("0000", "241");
  MONTAPROTOCOLOTORVI(run, "241");
  pc.advance_ns(5 * kMs);
  EXPECT_EQ(run.exchange.IRETORNO, 0);
  EXPECT_EQ(status(), "006016001");
  const std::string got = printer.raw();
  EXPECT_GE(got.size(), 3u);
  EXPECT_LT(got.size(), frame.size());
  EXPECT_EQ(got, frame.substr(0, got.size()));
  EXPECT_TRUE(pc.interrupts_enabled());
}

// After a not-ready wait the next byte waits 2 ms from the poll that found
// CTS up again, not from the byte before the spell.
TEST_P(FrameSenderTest, AByteAfterANotReadyWaitStillWaitsItsTwoMilliseconds) {
  printer.drop_cts_after(3, 150 * kMs);
  send("241");
  const auto& got = printer.bytes();
  ASSERT_EQ(run.exchange.IRETORNO, 1);
  ASSERT_EQ(got.size(), 11u);
  std::uint64_t longest = 0;
  for (std::size_t i = 1; i < got.size(); ++i) {
    const std::uint64_t gap = got[i].at_ns - got[i - 1].at_ns;
    EXPECT_GE(gap, 2 * kMs) << "byte " << i;
    longest = std::max(longest, gap);
  }
  EXPECT_GE(longest, 100 * kMs + 2 * kMs);
}

// Two spells of CTS down, six polls each: each alone would be waited out,
// together they pass ten in one frame. (In BIOS mode the service's send
// first waits up to its own time-out for CTS, so its spell is longer.)
TEST_P(FrameSenderTest, NotReadyPollsAddUpOverTheWholeFrame) {
  printer.hold_cts_low(550 * kMs);
  printer.drop_cts_after(3, (run.IMODOESCRITA == 0 ? kBiosTimeoutNs : 0) + 550 * kMs);
  MONTAPROTOCOLOTORVI(run, "241" + std::string(13, ' '));
  pc.advance_ns(5 * kMs);
  EXPECT_EQ(run.exchange.IRETORNO, 0);
  EXPECT_EQ(status(), "006016001");
  EXPECT_GE(printer.bytes().size(), 3u);
  EXPECT_LT(printer.bytes().size(), 24u);
}

// The longest text the program builds (the cheque's 244 characters) fits;
// one past the frame buffer's limit is not sent at all.
struct LengthCase {
  std::size_t length;
  bool sent;
};
void PrintTo(const LengthCase& c, std::ostream* os) { *os << "Length" << c.length; }

class FrameSenderLengthTest : public testing::RunFixture,
                              public ::testing::WithParamInterface<LengthCase> {};

TEST_P(FrameSenderLengthTest, LongTexts) {
  std::string text(GetParam().length, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('A' + i % 26);
  const std::uint64_t start = pc.now_ns();
  MONTAPROTOCOLOTORVI(run, text);
  pc.advance_ns(5 * kMs);
  if (GetParam().sent) {
    EXPECT_EQ(run.exchange.IRETORNO, 1);
    ASSERT_EQ(printer.frames().size(), 1u);
    EXPECT_EQ(printer.frames()[0].text, text);
    EXPECT_TRUE(printer.frames()[0].checksum_ok);
    EXPECT_EQ(printer.frames()[0].bytes.size(), text.size() + 8);
  } else {
    EXPECT_EQ(run.exchange.IRETORNO, 0);
    EXPECT_TRUE(printer.bytes().empty());
    EXPECT_EQ(status(), "006000001");
    EXPECT_EQ(pc.now_ns() - start, 5 * kMs);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameSenderLengthTest,
                         ::testing::Values(LengthCase{242, true}, LengthCase{244, true},
                                           LengthCase{protocol::kMaxCommandText, true},
                                           LengthCase{protocol::kMaxCommandText + 1, false},
                                           LengthCase{600, false}),
                         [](const auto& info) {
                           return "Length" + std::to_string(info.param.length);
                         });

// A port that cannot carry a frame fails at once, with one console message
// for the run, and as a frame the printer did not take.
struct UnusablePort {
  const char* name;
  std::int16_t port;
  bool absent_com1;
};
void PrintTo(const UnusablePort& c, std::ostream* os) { *os << c.name; }

class FrameSenderUnusablePortTest : public testing::RunFixture,
                                    public ::testing::WithParamInterface<UnusablePort> {};

TEST_P(FrameSenderUnusablePortTest, FailsAtOnceWithOneMessage) {
  run.IPORTA = GetParam().port;
  pc.set_port_absent(0, GetParam().absent_com1);
  run.exchange.IRETORNO = 1;
  const std::uint64_t start = pc.now_ns();
  MONTAPROTOCOLOTORVI(run, "130");
  EXPECT_EQ(pc.now_ns(), start);
  EXPECT_EQ(run.exchange.IRETORNO, 0);
  EXPECT_EQ(status(), "006016001");
  std::string problem;
  EXPECT_FALSE(pc.serial_port_usable(GetParam().port, problem));
  const std::string console = pc.console_output();
  EXPECT_EQ(console, "Erro na porta serial " + problem + "\n");

  MONTAPROTOCOLOTORVI(run, "130");
  EXPECT_EQ(pc.console_output(), console);
  EXPECT_EQ(run.exchange.IRETORNO, 0);
  pc.advance_ns(5 * kMs);
  EXPECT_TRUE(printer.bytes().empty());
  EXPECT_EQ(run.ACK, 21);
  EXPECT_TRUE(pc.interrupts_enabled());
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameSenderUnusablePortTest,
                         ::testing::Values(UnusablePort{"Port7", 7, false},
                                           UnusablePort{"Com5", 4, false},
                                           UnusablePort{"Negative", -1, false},
                                           UnusablePort{"AbsentCom1", 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamiro

namespace tamiro {
namespace {

// The simulated PC with sends that cost time, as a system call does on a
// host: each byte written to COM1's data register (direct mode) or sent by
// the BIOS service takes the next cost of the list (the last one again
// when the list is used up) before it reaches the line. Everything else
// goes to the simulated PC as it is.
class CostlySends final : public PlatformWrapper {
 public:
  CostlySends(SimulatedPc& pc, std::vector<std::uint64_t> costs_ns)
      : PlatformWrapper(pc), pc_(pc), costs_ns_(std::move(costs_ns)) {}

  void port_out(std::uint16_t address, std::uint8_t value) override {
    if (address == pc::kComBases[0] && !pc_.interrupts_enabled()) spend();
    pc_.port_out(address, value);
  }
  std::uint16_t bios_serial(std::uint8_t function, std::uint8_t value,
                            std::uint16_t port) override {
    if (function == 1) spend();
    return pc_.bios_serial(function, value, port);
  }

 private:
  void spend() {
    pc_.advance_ns(costs_ns_[std::min(next_, costs_ns_.size() - 1)]);
    ++next_;
  }

  SimulatedPc& pc_;
  std::vector<std::uint64_t> costs_ns_;
  std::size_t next_ = 0;
};

struct SendCostCase {
  const char* name;
  std::vector<std::uint64_t> costs_ns;
  std::uint64_t median_most_ns;  // the gaps' median at most
};
void PrintTo(const SendCostCase& c, std::ostream* os) { *os << c.name; }

class FrameSenderCostTest : public ::testing::TestWithParam<std::tuple<SendCostCase, int>> {};

// A send's own cost is not added to every gap (the first few gaps of a
// frame, before its sends' costs are known, still have it), and no gap on
// the line is shorter than 2 ms, whatever the sends cost.
TEST_P(FrameSenderCostTest, TheSendsCostIsNotAddedToEveryGap) {
  const auto& [c, mode] = GetParam();
  testing::TempDir dir;
  testing::ScriptedPrinter printer;
  SimulatedPc pc(dir.path());
  pc.attach(0, printer);
  CostlySends costly(pc, c.costs_ns);
  ::tamiro::Run run(costly);
  run.IPORTA = 0;
  run.IMODOESCRITA = static_cast<std::int16_t>(mode);
  const std::string text = "241" + std::string(13, ' ');
  MONTAPROTOCOLOTORVI(run, text);
  pc.advance_ns(5 * kMs);
  ASSERT_EQ(run.exchange.IRETORNO, 1);
  const auto& got = printer.bytes();
  ASSERT_EQ(got.size(), text.size() + 8);
  std::vector<std::uint64_t> gaps;
  for (std::size_t i = 1; i < got.size(); ++i) {
    gaps.push_back(got[i].at_ns - got[i - 1].at_ns);
    EXPECT_GE(gaps.back(), 2 * kMs) << "byte " << i;
  }
  std::sort(gaps.begin(), gaps.end());
  EXPECT_LE(gaps[gaps.size() / 2], c.median_most_ns);
}

constexpr std::uint64_t kUs = 1'000;

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameSenderCostTest,
    ::testing::Combine(
        ::testing::Values(
            // Quicker than the margin: nothing is taken off the 2 ms.
            SendCostCase{"Free", {0}, 2 * kMs + kUs},
            SendCostCase{"TenMicroseconds", {10 * kUs}, 2 * kMs + 10 * kUs + kUs},
            // As under wine: 2 ms and the margin, not 2 ms and 70 us.
            SendCostCase{"SeventyMicroseconds", {70 * kUs}, 2 * kMs + 40 * kUs + kUs},
            // A slow first send: the wait is not cut short by a cost that
            // only the quickest of four sends sets.
            SendCostCase{"SlowFirst", {900 * kUs, 70 * kUs}, 2 * kMs + 40 * kUs + kUs},
            // A slow send in the middle of quick ones (the BIOS service
            // waiting for CTS): only the gap before it is longer.
            SendCostCase{"SlowInTheMiddle",
                         {70 * kUs, 70 * kUs, 70 * kUs, 70 * kUs, 1'500 * kUs, 70 * kUs},
                         2 * kMs + 40 * kUs + kUs},
            // Costs that vary by less than the margin keep the floor.
            SendCostCase{"Varying",
                         {80 * kUs, 70 * kUs, 85 * kUs, 75 * kUs, 62 * kUs, 90 * kUs, 70 * kUs},
                         2 * kMs + 60 * kUs}),
        ::testing::Values(0, 1)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == 0 ? "Bios" : "Direct");
    });

// The simulated PC with waits that end early, as a host's sleeper may
// wake: every wait of more than `early_us` ends that much before its time
// (a shorter one ends when due), so only the sender's own look at the
// clock keeps the floor.
class EarlyWakes final : public PlatformWrapper {
 public:
  EarlyWakes(SimulatedPc& pc, std::uint64_t early_us) : PlatformWrapper(pc), early_us_(early_us) {}
  void delay_until_us(std::uint64_t deadline_us) override {
    const std::uint64_t now = target().monotonic_us();
    if (deadline_us > now + early_us_) {
      deadline_us -= early_us_;
      ++early_wakes;
    }
    target().delay_until_us(deadline_us);
  }
  int early_wakes = 0;

 private:
  std::uint64_t early_us_;
};

class FrameSenderEarlyWakeTest : public ::testing::TestWithParam<std::tuple<std::uint64_t, int>> {};

// Every byte goes out 2 ms or more after the one before it, on the line
// and in the trace's least gap, though every wait ends early.
TEST_P(FrameSenderEarlyWakeTest, AWaitThatEndsEarlyWaitsTheRest) {
  const auto& [early_us, mode] = GetParam();
  testing::TempDir dir;
  testing::ScriptedPrinter printer;
  SimulatedPc pc(dir.path());
  pc.attach(0, printer);
  EarlyWakes early(pc, early_us);
  ::tamiro::Run run(early);
  run.IPORTA = 0;
  run.IMODOESCRITA = static_cast<std::int16_t>(mode);
  const std::string text = "241" + std::string(13, ' ');
  MONTAPROTOCOLOTORVI(run, text);
  pc.advance_ns(5 * kMs);
  ASSERT_EQ(run.exchange.IRETORNO, 1);
  EXPECT_GT(early.early_wakes, 0) << "the waits did end early";
  const auto& got = printer.bytes();
  ASSERT_EQ(got.size(), text.size() + 8);
  for (std::size_t i = 1; i < got.size(); ++i) {
    const std::uint64_t gap = got[i].at_ns - got[i - 1].at_ns;
    EXPECT_GE(gap, 2 * kMs) << "byte " << i;
    EXPECT_LT(gap, 2 * kMs + 2 * kUs) << "byte " << i << ": the rest, no more";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameSenderEarlyWakeTest,
                         ::testing::Combine(::testing::Values(std::uint64_t{1}, std::uint64_t{60},
                                                              std::uint64_t{900}),
                                            ::testing::Values(0, 1)),
                         [](const auto& info) {
                           return std::to_string(std::get<0>(info.param)) + "UsEarly" +
                                  (std::get<1>(info.param) == 0 ? "Bios" : "Direct");
                         });

// A frame without its bytes is the caller's bug: asserted, not sent as
// nothing. (Asserts are compiled out where NDEBUG is defined.)
TEST(FrameSenderDeathTest, BytesMissingForTheLengthAreACallersBug) {
#ifdef NDEBUG
  GTEST_SKIP() << "asserts are compiled out in this build (NDEBUG); the checking build runs it";
#else
  testing::TempDir dir;
  SimulatedPc pc(dir.path());
  ::tamiro::Run run(pc);
  EXPECT_DEATH(ENVIACOMANDOTORVI(run, nullptr, 5), "frame bytes for the length given");
  const std::uint8_t frame[1] = {0x02};
  EXPECT_DEATH(ENVIACOMANDOTORVI(run, frame, -1), "no negative length");
#endif
}

}  // namespace
}  // namespace tamiro
