// The printer as the line sees it: a frame in, the answer's bytes and
// printing time out, the paper roll written, and each injected line fault
// doing what it says.
#include "emulator/torvi_printer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "tests/support/temp_dir.h"
#include "wire/protocol.h"

namespace tamiro::emulator {
namespace {

// Drives TorviPrinter without a line: send() hands it a frame already taken apart, building the
// real one just for its size, and gets back the bytes to send, the printing time and any busy
// time. Database and paper roll lie in a temporary directory, and the clock stands still, so
// replies that carry the time can be compared. Injected faults wait in the printer's store until a
// frame, or take_busy_fault for a busy one at the front, uses them. state() and inject() each end
// their own transaction before the next frame is sent.
class TorviPrinterTest : public ::testing::Test {
 protected:
  TorviPrinterTest() {
    options.database = dir.path() / "torvi-emu.db";
    options.paper = dir.path() / "torvi-paper.txt";
    options.line_ns = 10'000'000;
    options.clock = [] { return std::time_t{1710500000}; };
    std::string problem;
    printer = TorviPrinter::open(options, problem);
    EXPECT_NE(printer, nullptr) << problem;
  }
  Answer send(std::string_view text) {
    std::string frame = protocol::build_frame("4321", text);
    return printer->on_frame(ReceivedFrame{"4321", std::string(text), frame.size()});
  }
  FiscalState state() {
    EXPECT_TRUE(printer->store().begin());
    FiscalState s = printer->store().load_state().value();
    printer->store().rollback();
    return s;
  }
  void inject(Fault fault) {
    ASSERT_TRUE(printer->store().begin());
    ASSERT_TRUE(printer->store().add_fault(fault));
    ASSERT_TRUE(printer->store().commit());
  }

  // Declared before printer and so destroyed after it: the printer lets go of its files before the
  // directory object goes.
  testing::TempDir dir;
  PrinterOptions options;
  std::unique_ptr<TorviPrinter> printer;
};

TEST_F(TorviPrinterTest, CarriesOutStoresPrintsAndTimesTheCommand) {
  Answer answer = send("121             ");
  EXPECT_EQ(answer.error, 0);
  EXPECT_EQ(answer.bytes, protocol::build_reply("432112"
                                                "00"));
  std::string roll = printer->paper().read().value();
  EXPECT_NE(roll.find("INICIO DO DIA"), std::string::npos);
  EXPECT_NE(roll.find("SEM VALOR FISCAL"), std::string::npos);
  std::size_t lines = static_cast<std::size_t>(std::count(roll.begin(), roll.end(), '\n'));
  EXPECT_EQ(answer.delay_ns, lines * options.line_ns) << "printing time: lines x time per line";
  FiscalState s = state();
  EXPECT_TRUE(s.day_open);
  EXPECT_EQ(s.stats.frames, 1);
  // The text has 16 characters and the frame puts 8 more bytes around it.
  EXPECT_EQ(s.stats.bytes_received, 24);
  EXPECT_EQ(s.stats.bytes_sent, static_cast<std::int64_t>(answer.bytes.size()));
  EXPECT_EQ(s.stats.lines_printed, static_cast<std::int64_t>(lines));
  // next is the newline that ends the line starting at at, so next - at is the line's length
  // without it.
  for (std::size_t at = 0, next; at < roll.size(); at = next + 1) {
    next = roll.find('\n', at);
    EXPECT_LE(next - at, 48u);
  }
}

TEST_F(TorviPrinterTest, AReadPrintsNothingAndAnswersAtOnce) {
  Answer answer = send("25");
  EXPECT_EQ(answer.delay_ns, 0u);
  EXPECT_EQ(printer->paper().read().value(), "");
}

TEST_F(TorviPrinterTest, ABadFrameIsAnsweredWithNak) {
  // A damaged frame yields no id to answer to, so the answer is the lone NAK byte; it still counts
  // as a frame.
  Answer answer = printer->on_bad_frame(ReceivedFrame{"", "", 11});
  EXPECT_EQ(answer.bytes, "\x15");
  EXPECT_EQ(state().stats.frames, 1);
}

// bytes_as_expected is a plain function pointer, so the lambdas given to it cannot capture, and
// the clean reply comes in as an argument.
struct FaultCase {
  const char* name;
  Fault fault;
  bool carried_out;  // the start of day took place
  // Checks the answer's bytes against those of a clean reply.
  bool (*bytes_as_expected)(const std::string& bytes, const std::string& clean);
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class LineFaultTest : public TorviPrinterTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(LineFaultTest, DoesWhatItSays) {
  const std::string clean = protocol::build_reply(
      "432112"
      "00");
  inject(GetParam().fault);
  Answer answer = send("121             ");
  EXPECT_TRUE(GetParam().bytes_as_expected(answer.bytes, clean));
  EXPECT_EQ(state().day_open, GetParam().carried_out);
  // A fault used up is gone: the next frame gets a plain reply.
  EXPECT_EQ(send("34077").bytes.substr(8, 2), "00");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LineFaultTest,
    ::testing::Values(
        FaultCase{"nak",
                  {0, FaultKind::kNak, 1, 0, ""},
                  false,
                  [](const std::string& b, const std::string&) { return b == "\x15"; }},
        FaultCase{"no_answer",
                  {0, FaultKind::kNoAnswer, 1, 0, ""},
                  true,
                  [](const std::string& b, const std::string&) { return b.empty(); }},
        FaultCase{"error",
                  {0, FaultKind::kError, 1, 41, ""},
                  false,
                  [](const std::string& b, const std::string&) {
                    return b == protocol::build_reply(
                                    "432112"
                                    "41");
                  }},
        FaultCase{"noise",
                  {0, FaultKind::kNoise, 1, 5, ""},
                  true,
                  [](const std::string& b, const std::string& clean) {
                    if (b.size() != clean.size() + 5 || b.substr(5) != clean) return false;
                    for (char c : b.substr(0, 5)) {
                      if (static_cast<unsigned char>(c) < 0x20) return false;
                    }
                    return true;
                  }},
        FaultCase{
            "noise_given",
            {0, FaultKind::kNoise, 1, 0, "0315"},
            true,
            [](const std::string& b, const std::string& clean) { return b == "\x03\x15" + clean; }},
        FaultCase{"corrupt",
                  {0, FaultKind::kCorrupt, 1, 8, "01"},
                  true,
                  [](const std::string& b, const std::string& clean) {
                    std::string expected = clean;
                    expected[8] = '1';
                    return b == expected;
                  }},
        FaultCase{"busy",
                  {0, FaultKind::kBusy, 1, 3, ""},
                  true,
                  [](const std::string& b, const std::string& clean) { return b == clean; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TorviPrinterTest, AFaultWithACountAppliesThatManyTimes) {
  inject({0, FaultKind::kNak, 2, 0, ""});
  EXPECT_EQ(send("25").bytes, "\x15");
  EXPECT_EQ(send("25").bytes, "\x15");
  EXPECT_NE(send("25").bytes, "\x15");
}

TEST_F(TorviPrinterTest, BusyIsTakenWhenTheLineIsPluggedIn) {
  EXPECT_EQ(printer->take_busy_fault(), 0u);
  inject({0, FaultKind::kBusy, 1, 4, ""});
  EXPECT_EQ(printer->take_busy_fault(), 4'000'000'000u);
  EXPECT_EQ(printer->take_busy_fault(), 0u);
  // The NAK stands in front, so the busy fault behind it is not reached.
  inject({0, FaultKind::kNak, 1, 0, ""});
  inject({0, FaultKind::kBusy, 1, 4, ""});
  EXPECT_EQ(printer->take_busy_fault(), 0u) << "only a busy fault that is next in line";
}

TEST_F(TorviPrinterTest, BusyKeepsThePrinterBusyThatLongBeyondThePrinting) {
  Answer plain = send("121             ");
  EXPECT_EQ(plain.busy_ns, 0u);
  EXPECT_EQ(plain.hold_ns(), plain.delay_ns);
  inject({0, FaultKind::kBusy, 1, 3, ""});
  Answer busy = send("25");
  EXPECT_FALSE(busy.bytes.empty()) << "the frame is carried out and answered, late";
  EXPECT_EQ(busy.busy_ns, 3'000'000'000u);
  EXPECT_EQ(busy.hold_ns(), busy.delay_ns + 3'000'000'000u);
}

TEST_F(TorviPrinterTest, DaylightSavingMovesTheClockAnHourAhead) {
  // The data starts at index 10, after the two digits of the error code.
  std::string before = send("34070").bytes.substr(10, 8);
  send("081");
  std::string after = send("34070").bytes.substr(10, 8);
  // Compares with the hour read before, so the check holds whatever hour the fixed clock shows; 23
  // wraps to 0.
  EXPECT_EQ(std::stoi(after.substr(0, 2)), (std::stoi(before.substr(0, 2)) + 1) % 24);
  EXPECT_EQ(after.substr(2), before.substr(2));
}

}  // namespace
}  // namespace tamiro::emulator
