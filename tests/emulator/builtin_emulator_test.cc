// The built-in printer on the simulated PC, driven by the translator's own
// dispatcher: point-of-sale commands in, the status triples the
// application expects out, on the virtual clock.
#include "emulator/builtin_emulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "emulator/store.h"
#include "emulator/text_format.h"
#include "front/dispatcher.h"
#include "front/run.h"
#include "platform/sim/simulated_pc.h"
#include "registers/day_cycle.h"
#include "tests/support/temp_dir.h"
#include "wire/protocol.h"

namespace tamiro::emulator {
namespace {

// The fixture writes this before any bench exists. INICIODIA starts at 0 so that the first test
// can see INICIODIATORVI turn it into 1.
constexpr std::string_view kProfile =
    "[CONFIG]\r\nNUMPORTA=0\r\nPATH=DEFAULT\r\n[Config]\r\nModoEscrita=1\r\n"
    "[TORVI]\r\nINICIODIA=0\r\nTOTSUPR=00000000000000\r\nDATARED=000000\r\n";

// Command 09: code, description, tax code, quantity (4 or 7 characters),
// unit value (8 digits), discount.
std::string item(std::string_view tax, std::string_view qty, std::string_view value8,
                 std::string_view discount = "0000") {
  // The code already fills its 13 characters, while the 12 characters of the description are
  // padded to 29. Amounts carry no separator: "00000150" is 1,50. The last field ends with a bar
  // too.
  return "09|" + pad_right("7891234567895", 13) + "|" + pad_right("ARROZ TIPO 1", 29) + "|" +
         std::string(tax) + "|" + std::string(qty) + "|" + std::string(value8) + "|" +
         std::string(discount) + "|";
}

// One simulated PC with the built-in printer on COM1, and a run on it, in
// `dir`. Several benches on one directory share the printer's memory.
struct Bench {
  // Failures are reported with EXPECT because a fatal ASSERT cannot be used in a constructor. The
  // constructor therefore goes on after a failed start, and the null check keeps it from attaching
  // a printer that is not there.
  explicit Bench(const testing::TempDir& dir) : pc(dir.path()) {
    PrinterOptions options;
    options.database = dir.path() / "torvi-emu.db";
    options.paper = dir.path() / "torvi-paper.txt";
    std::string problem;
    device = make_builtin_printer(options, problem);
    EXPECT_NE(device, nullptr) << problem;
    if (device) pc.attach(0, *device);
    run = std::make_unique<Run>(pc);
    run->IPORTA = 0;
    run->IMODOESCRITA = 1;
  }
  // The printer is taken off the port before any member is destroyed, so the simulated PC never
  // ends up calling a device that is gone.
  ~Bench() { pc.detach(0); }
  void dispatch(std::string_view text) {
    // The whole buffer is cleared first, or the tail of a longer earlier command would stay behind
    // a shorter one. Copying at most size - 1 bytes keeps a NUL at the end; a longer text is cut,
    // and ct holds the length after the cut.
    run->BUFRX.fill('\0');
    std::size_t n = std::min(text.size(), run->BUFRX.size() - 1);
    std::copy_n(text.data(), n, run->BUFRX.data());
    run->ct = static_cast<std::int16_t>(n);
    FORMATATXTORVI(*run);
  }

  // Members are destroyed in reverse order, so the run goes first, then the PC it was built on,
  // and the device last. Keep this order: the other two may still refer to what is declared above
  // them.
  std::unique_ptr<SerialDevice> device;
  SimulatedPc pc;
  std::unique_ptr<Run> run;
};

class BuiltinEmulatorTest : public ::testing::Test {
 protected:
  BuiltinEmulatorTest() { dir.write("TAMIRO.INI", kProfile); }
  // The status is read back from the file on each call, as the application would find it. Its nine
  // digits are three numbers of three digits: "006004001" is 6, 4 and 1.
  std::string status() const { return dir.read("Status.txt"); }
  std::string step(Bench& bench, std::string_view text) {
    bench.dispatch(text);
    return status();
  }

  // It outlives every bench a test creates, so a later bench finds the database, the roll and the
  // profile that an earlier one left.
  testing::TempDir dir;
};

TEST_F(BuiltinEmulatorTest, ASaleFromStartOfDayToClose) {
  Bench bench(dir);
  INICIODIATORVI(*bench.run);
  EXPECT_EQ(status(), "006000000");
  EXPECT_NE(dir.read("TAMIRO.INI").find("INICIODIA=1"), std::string::npos);
  EXPECT_EQ(step(bench, "00|"), "006000000");
  EXPECT_EQ(step(bench, item("01", "0002", "00000150")), "006000000");
  // The quantity here has three decimals, so "0001000" is one unit: 1 x 10,00 less 1,00 makes
  // 9,00. The four-digit "0002" of the item before is a whole number: 2 x 1,50 makes 3,00.
  EXPECT_EQ(step(bench, item("FF", "0001000", "00001000", "00000100")), "006000000")
      << "a 7-character quantity with a discount by value";
  EXPECT_EQ(step(bench, "32|d|00000000000050|"), "006000000");
  // 20,00 is paid on a total of 11,50, which is why the roll must show a change line further down.
  EXPECT_EQ(step(bench, "72|01|00000000002000|"), "006000000");
  EXPECT_EQ(step(bench, "34|OBRIGADO PELA PREFERENCIA|"), "006000000");
  // The middle number is 0 again because command 34 closed the coupon; with one still open this
  // same request gives 2, as the next test shows.
  EXPECT_EQ(step(bench, "19|"), "006000000") << "idle, no fault";
  EXPECT_EQ(step(bench, "30|"), "006000000") << "coupon number query";
  // The status only tells that the query went well; the number itself arrives in Retorno.txt, so
  // it is read before another command can replace it.
  EXPECT_EQ(dir.read("Retorno.txt"), "000001");

  std::string roll = dir.read("torvi-paper.txt");
  EXPECT_NE(roll.find("CUPOM FISCAL"), std::string::npos);
  EXPECT_NE(roll.find("ARROZ TIPO 1"), std::string::npos);
  EXPECT_NE(roll.find("TOTAL R$"), std::string::npos);
  EXPECT_NE(roll.find("11,50"), std::string::npos) << "3,00 + 9,00 - 0,50\n" << roll;
  EXPECT_NE(roll.find("TROCO R$"), std::string::npos);
  EXPECT_NE(roll.find("OBRIGADO PELA PREFERENCIA"), std::string::npos);
}

TEST_F(BuiltinEmulatorTest, RefusalsReachTheApplicationAsItsOwnStatus) {
  Bench bench(dir);
  INICIODIATORVI(*bench.run);
  EXPECT_EQ(step(bench, item("01", "0001", "00000150")), "006000001") << "no coupon open";
  EXPECT_EQ(step(bench, "02|"), "006004001") << "a number the translator has no handler for";
  EXPECT_EQ(step(bench, "00|"), "006000000");
  EXPECT_EQ(step(bench, "00|"), "006002001") << "a coupon is open";
  // The code differs only in case from the "FF" that the sale above uses with success, so tax
  // codes must not be folded to one case on the way. The refused item is not kept, which leaves
  // the coupon open but empty for the next check.
  EXPECT_EQ(step(bench, item("ff", "0001", "00000150")), "006000017") << "tax not programmed";
  EXPECT_EQ(step(bench, "13|"), "006000005") << "no item to cancel";
  EXPECT_EQ(step(bench, "19|"), "006002000") << "the status request sees the open coupon";
  INICIODIATORVI(*bench.run);
  EXPECT_EQ(status(), "006002001") << "no second start of day with a coupon open";
}

TEST_F(BuiltinEmulatorTest, CancelPicksTheOpenOrTheLastCoupon) {
  Bench bench(dir);
  INICIODIATORVI(*bench.run);
  // The results of the setup steps are not checked here; a step that failed would show up in the
  // cancellations that depend on it.
  step(bench, "00|");
  step(bench, item("01", "0001", "00000500"));
  EXPECT_EQ(step(bench, "14|"), "006000000") << "the open coupon";
  step(bench, "00|");
  step(bench, item("01", "0001", "00000500"));
  // The payment equals the 5,00 of the item, so the coupon can be closed by the next command, here
  // with an empty message.
  step(bench, "72|01|00000000000500|");
  step(bench, "34||");
  EXPECT_EQ(step(bench, "14|"), "006000000") << "the last closed coupon";
  EXPECT_EQ(step(bench, "14|"), "006000005") << "already cancelled";
  std::string roll = dir.read("torvi-paper.txt");
  // Each accepted cancellation prints its own heading. The second search starts one character
  // after the first hit, or it would find the same heading again.
  std::size_t first = roll.find("CUPOM FISCAL CANCELADO");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(roll.find("CUPOM FISCAL CANCELADO", first + 1), std::string::npos);
}

TEST_F(BuiltinEmulatorTest, RepliesComeAfterThePrintingTimeAtLineRate) {
  Bench bench(dir);
  INICIODIATORVI(*bench.run);
  // The start of day has already printed on the same roll, so its lines are counted first and
  // taken off below; only the lines of the coupon's opening belong in the time limit.
  std::size_t lines_before = 0;
  for (char c : dir.read("torvi-paper.txt")) lines_before += c == '\n';
  std::uint64_t start = bench.pc.now_ns();
  step(bench, "00|");
  std::uint64_t elapsed = bench.pc.now_ns() - start;
  std::size_t lines = 0;
  for (char c : dir.read("torvi-paper.txt")) lines += c == '\n';
  lines -= lines_before;
  // "130" goes out as 11 bytes, 2 ms each; its reply is 13 bytes.
  std::uint64_t limit = 11 * 2'000'000ull + 13 * 1'041'667ull + lines * kDefaultLineNs;
  // The fixed part is 22 ms for the frame and about 13.5 ms for the reply, so 35.5 ms plus the
  // time of the printed lines. An earlier answer would mean that some part was not waited for; the
  // upper bound leaves 5 ms for the translator's own polling.
  EXPECT_GE(elapsed, limit);
  EXPECT_LE(elapsed, limit + 5'000'000) << "virtual time beyond the line's own";
}

TEST_F(BuiltinEmulatorTest, PaperOutAndBusyInjectedThroughTheDatabase) {
  {
    // The inner block ends the bench, and with it the printer's hold on the database, before the
    // store changes anything.
    Bench bench(dir);
    INICIODIATORVI(*bench.run);
  }
  // A second process (torvi-emu fault ...) changes the printer between runs.
  std::string problem;
  // This store stays open while later benches come and go, so each change is committed before the
  // next bench starts and no transaction is left open across one.
  auto store = Store::open(dir.path() / "torvi-emu.db", DateTime{}, problem);
  ASSERT_NE(store, nullptr) << problem;
  ASSERT_TRUE(store->begin());
  FiscalState state = store->load_state().value();
  state.paper_out = true;
  ASSERT_TRUE(store->save_state(state));
  ASSERT_TRUE(store->commit());
  {
    Bench bench(dir);
    EXPECT_EQ(step(bench, "00|"), "006128001") << "end of paper";
    EXPECT_EQ(step(bench, "19|"), "006128000");
  }
  ASSERT_TRUE(store->begin());
  // The state is loaded afresh because the bench in between may have saved its own; writing back
  // the older copy would undo that.
  state = store->load_state().value();
  state.paper_out = false;
  ASSERT_TRUE(store->save_state(state));
  ASSERT_TRUE(store->add_fault({0, FaultKind::kBusy, 1, 5, ""}));
  ASSERT_TRUE(store->commit());
  {
    Bench bench(dir);
    EXPECT_EQ(step(bench, "00|"), "006016001") << "CTS held low: the frame never goes out";
    EXPECT_EQ(step(bench, "00|"), "006016001") << "still within the five seconds";
    // The fault lasts five seconds of virtual time, and the two refused attempts have used up part
    // of it. Advancing by the full five goes past its end however long they took.
    bench.pc.advance_ns(5'000'000'000ull);
    EXPECT_EQ(step(bench, "00|"), "006000000");
  }
  // A busy fault behind another one finds the line already in use: the
  // frame it falls on is carried out, and CTS stays low and the answer
  // waits for that long, within the reply reader's time-out.
  std::string plain;
  {
    Bench bench(dir);
    // This answer is taken with no fault pending and serves as the reference below, so the checks
    // do not depend on what state the earlier commands left.
    plain = step(bench, "19|");
  }
  ASSERT_TRUE(store->begin());
  // Faults are used up in the order they are added, one frame each: the first "19|" below meets
  // the error, the second the three busy seconds, the third none.
  ASSERT_TRUE(store->add_fault({0, FaultKind::kError, 1, 41, ""}));
  ASSERT_TRUE(store->add_fault({0, FaultKind::kBusy, 1, 3, ""}));
  ASSERT_TRUE(store->commit());
  {
    Bench bench(dir);
    EXPECT_NE(step(bench, "19|"), plain) << "the error fault";
    std::uint64_t start = bench.pc.now_ns();
    EXPECT_EQ(step(bench, "19|"), plain);
    EXPECT_GE(bench.pc.now_ns() - start, 3'000'000'000ull) << "answered after the busy time";
    start = bench.pc.now_ns();
    EXPECT_EQ(step(bench, "19|"), plain);
    EXPECT_LT(bench.pc.now_ns() - start, 1'000'000'000ull) << "the fault is spent";
  }
}

// A line that records what the printer does to it, on a clock of its own.
class RecordingLine final : public SerialLine {
 public:
  std::uint64_t now_ns() const override { return now_; }
  std::uint64_t character_time_ns() const override { return 1'041'667; }
  void send(std::string_view bytes, std::uint64_t start_ns) override {
    // Only the start time is noted, and it may lie ahead of the clock. A test can thus read when
    // an answer will begin without moving time.
    sent.push_back({start_ns, std::string(bytes)});
  }
  void set_cts(bool up) override { cts.push_back({now_, up}); }
  void set_dsr(bool) override {}
  void set_dcd(bool) override {}
  void set_ri(bool) override {}
  void call_at(std::uint64_t at_ns, std::function<void()> event) override {
    events.push_back({at_ns, std::move(event)});
  }
  // Runs the events due by `at_ns`, in their order, and moves the clock.
  void advance_to(std::uint64_t at_ns) {
    // The sort is stable so that events due at the same instant run in the order they were queued.
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    while (!events.empty() && events.front().first <= at_ns) {
      // The event is moved out and erased before it runs, because it may call call_at and so
      // change the vector it came from.
      auto [when, event] = std::move(events.front());
      events.erase(events.begin());
      // The clock stands at the event's own due time while it runs, so a CTS change is recorded at
      // that moment and not at the end of the advance.
      now_ = when;
      event();
    }
    now_ = at_ns;
  }

  std::vector<std::pair<std::uint64_t, std::string>> sent;
  std::vector<std::pair<std::uint64_t, bool>> cts;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> events;

 private:
  std::uint64_t now_ = 1'000'000'000;
};

// The printer holds CTS low while it prints and raises it when it is done,
// the moment its answer starts; a frame that prints nothing leaves CTS up.
TEST_F(BuiltinEmulatorTest, CtsIsLowWhileThePrinterPrints) {
  PrinterOptions options;
  options.database = dir.path() / "torvi-emu.db";
  options.paper = dir.path() / "torvi-paper.txt";
  std::string problem;
  auto device = make_builtin_printer(options, problem);
  ASSERT_NE(device, nullptr) << problem;
  RecordingLine line;
  device->attached(line);
  // Attaching raises CTS exactly once. The counts below build on this entry: the second is the
  // fall, the third the rise.
  ASSERT_EQ(line.cts.size(), 1u);
  EXPECT_TRUE(line.cts.back().second);

  auto frame_in = [&](std::string_view text) {
    // The clock does not move between the bytes, so the whole frame arrives at one instant, and
    // the time read before the call is also the frame's end.
    for (char byte : protocol::build_frame("1234", text))
      device->received(static_cast<std::uint8_t>(byte));
  };
  // "121": the start of day prints its lines.
  const std::uint64_t end = line.now_ns();
  frame_in("121             ");
  ASSERT_EQ(line.sent.size(), 1u);
  ASSERT_EQ(line.cts.size(), 2u);
  EXPECT_FALSE(line.cts.back().second) << "low as soon as the frame is in";
  EXPECT_EQ(line.cts.back().first, end);
  const std::uint64_t answer_at = line.sent.back().first;
  EXPECT_GT(answer_at, end) << "the answer waits for the printing";
  EXPECT_EQ((answer_at - end) % kDefaultLineNs, 0u) << "a whole number of printed lines";
  // One nanosecond before the answer CTS must still be untouched; together with the check at
  // answer_at this pins the rise to the exact instant.
  line.advance_to(answer_at - 1);
  EXPECT_EQ(line.cts.size(), 2u) << "still printing";
  line.advance_to(answer_at);
  ASSERT_EQ(line.cts.size(), 3u);
  EXPECT_TRUE(line.cts.back().second);
  EXPECT_EQ(line.cts.back().first, answer_at) << "up when the answer starts";

  // A query prints nothing: CTS is not touched and the answer is at once.
  const std::uint64_t query_end = line.now_ns();
  frame_in("34077");
  ASSERT_EQ(line.sent.size(), 2u);
  EXPECT_EQ(line.sent.back().first, query_end);
  EXPECT_EQ(line.cts.size(), 3u);
}

TEST_F(BuiltinEmulatorTest, TheFiscalMemoryOfOneRunIsReadInTheNext) {
  {
    Bench bench(dir);
    INICIODIATORVI(*bench.run);
    step(bench, "00|");
    // One unit at 123,45, paid exactly, gives the amount that the report must show after the
    // reduction.
    step(bench, item("01", "0001", "00012345"));
    step(bench, "72|01|00000000012345|");
    step(bench, "34||");
    step(bench, "05|");
    ASSERT_TRUE(dir.exists("DadRedu.txx")) << "the reduction was accepted";
  }
  // This is a new printer object, created after the first bench has gone, so the figures in the
  // report can only come from what the database kept.
  Bench next(dir);
  next.dispatch("08|X|");
  std::string report = dir.read("Retorno.txt");
  EXPECT_NE(report.find("MODELO: TORVI EMU  NUMERO DE SERIE: EM00000001"), std::string::npos)
      << report;
  EXPECT_NE(report.find("INTERVENCOES"), std::string::npos);
  EXPECT_NE(report.find("CGC:12.345.678/0001-90"), std::string::npos);
  EXPECT_NE(report.find("Z=0001"), std::string::npos);
  EXPECT_NE(report.find("123,45"), std::string::npos) << report;
  EXPECT_EQ(status(), "006000000");
}

// One run at a time, as on a device: a second printer for the same
// database waits for the first, and gets it once the first is gone.
TEST(BuiltinEmulatorLock, ASecondRunWaitsForTheFirst) {
  testing::TempDir dir;
  PrinterOptions options;
  options.database = dir.path() / "torvi-emu.db";
  options.paper = dir.path() / "torvi-paper.txt";
  // A short wait, so that the expected refusal comes after a tenth of a second.
  options.lock_wait_ms = 100;
  std::string problem;
  auto first = make_builtin_printer(options, problem);
  ASSERT_NE(first, nullptr) << problem;
  EXPECT_EQ(make_builtin_printer(options, problem), nullptr);
  EXPECT_EQ(problem, "em uso por outra execu\x87\xC6o");
  // Destroying the first printer gives up the lock; the same options then succeed without any
  // other cleaning up.
  first.reset();
  EXPECT_NE(make_builtin_printer(options, problem), nullptr) << problem;
}

}  // namespace
}  // namespace tamiro::emulator
