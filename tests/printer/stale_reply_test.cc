// A reply that waits on the line before a frame goes out (the answer to a
// frame of a run that was killed, or that this run gave up on) is never
// taken for the new frame's reply: the sender drops what was received right
// before the frame's first byte, in both port modes. One still on its way
// then (a line without CTS lets the next frame out while the printer works)
// carries the header of its own frame: the reader drops it and reads on.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "front/exchange.h"
#include "printer/sent_frames.h"
#include "registers/day_cycle.h"
#include "tests/support/run_fixture.h"
#include "wire/protocol.h"

namespace tamiro {
namespace {

constexpr std::uint64_t kMs = 1'000'000;

class StaleReplyTest : public testing::RunFixture, public ::testing::WithParamInterface<int> {
 protected:
  StaleReplyTest() { run.IMODOESCRITA = static_cast<std::int16_t>(GetParam()); }

  // An earlier frame's reply (refused with error 02) arrives whole before
  // this run sends anything.
  void stale_reply_arrives() {
    printer.send(testing::ScriptedPrinter::reply("02"), pc.now_ns());
    pc.advance_ns(50 * kMs);
  }
};

INSTANTIATE_TEST_SUITE_P(BothModes, StaleReplyTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "Bios" : "Direct"; });

TEST_P(StaleReplyTest, TheReplyReadIsTheNewFramesOwn) {
  stale_reply_arrives();
  printer.answer("00", "\\1");
  EXPECT_TRUE(exchange(run, "130", kCheckedRead));
  EXPECT_EQ(status(), "006000000");
  EXPECT_EQ(run.reply_at(10, 2), "\\1");
}

TEST_P(StaleReplyTest, NoReplyAtAllIsATimeOutNotTheStaleOne) {
  stale_reply_arrives();
  printer.silence();
  EXPECT_FALSE(exchange(run, "130", kCheckedRead));
  EXPECT_EQ(status(), "006016001");
}

// The start of day runs before the COM-port driver clears the FIFO.
TEST_P(StaleReplyTest, TheStartOfDayIsNotFooled) {
  std::string day_not_started(testing::kStandardProfile);
  day_not_started.replace(day_not_started.find("INICIODIA=1"), 11, "INICIODIA=0");
  write_profile(day_not_started);
  stale_reply_arrives();
  printer.answer("00");
  INICIODIATORVI(run);
  EXPECT_EQ(status(), "006000000");
  EXPECT_NE(profile().find("INICIODIA=1\r\n"), std::string::npos);
}

// Each frame of a run drops what waits: a second frame after a reply this
// run did not wait for gets its own answer.
TEST_P(StaleReplyTest, EveryFrameDropsWhatWaits) {
  printer.answer("00").answer("05");
  MONTAPROTOCOLOTORVI(run, "130");  // its reply is never read
  pc.advance_ns(200 * kMs);
  EXPECT_FALSE(exchange(run, "241", kCheckedRead));  // not the "00" of 130
  EXPECT_EQ(status(), "006005001");
  EXPECT_EQ(printer.texts(), (std::vector<std::string>{"130", "241"}));
}

// Replies that carry their frame's header, as the printer sends them: the
// frame's id and the first two characters of its text.
class LateReplyTest : public StaleReplyTest {
 protected:
  // The id of a frame built now.
  std::string id_now() {
    const TimeOfDay t = pc.time_of_day();
    char id[8];
    std::snprintf(id, sizeof id, "%02d%02d", t.second % 100, t.hundredths % 100);
    return id;
  }
  static std::string reply_to(std::string_view id, std::string_view text, std::string_view error) {
    return protocol::build_reply(std::string(id) + std::string(text.substr(0, 2)) +
                                 std::string(error));
  }
  // A run that sent `text` and ended before its reply came (killed), the
  // printer answering it `late_ns` after the frame with error 00.
  std::string killed_run_sends(std::string_view text, std::uint64_t late_ns) {
    const std::string id = id_now();
    printer.answer_raw(reply_to(id, text, "00"), late_ns);
    MONTAPROTOCOLOTORVI(run, text);
    run.exchange.sent_frames_file.reset();  // the process is gone: what it wrote stays
    return id;
  }
  // The next run, on the same machine and directory.
  std::unique_ptr<::tamiro::Run> next_run() {
    auto next = std::make_unique<::tamiro::Run>(pc);
    next->IPORTA = 0;
    next->IMODOESCRITA = static_cast<std::int16_t>(GetParam());
    return next;
  }
};

INSTANTIATE_TEST_SUITE_P(BothModes, LateReplyTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "Bios" : "Direct"; });

// The killed run's reply comes while the next run reads: the next run takes
// its own (a refusal) and the chain of runs holding the run before's reply
// never starts.
TEST_P(LateReplyTest, AKilledRunsReplyIsNotTheNextRunsAnswer) {
  killed_run_sends("241", 300 * kMs);
  auto next = next_run();
  printer.answer_raw(reply_to(id_now(), "130", "34"), 400 * kMs);
  EXPECT_FALSE(exchange(*next, "130", kCheckedRead));
  EXPECT_EQ(status(), "006000017");
  EXPECT_EQ(next->reply_at(2, 6), printer.frames()[1].id + "13");

  // The run after that reads its own answer too, not one left over.
  next.reset();
  auto third = next_run();
  printer.answer_raw(reply_to(id_now(), "140", "00"), 20 * kMs);
  EXPECT_TRUE(exchange(*third, "140", kCheckedRead));
  EXPECT_EQ(third->reply_at(2, 6), printer.frames()[2].id + "14");
}

// A stray ETX ends a read at once (as "000000000"); the reply it came
// before is then dropped by the next run instead of read as its answer.
TEST_P(LateReplyTest, ANoiseEtxDoesNotStartAChain) {
  const std::string first_id = id_now();
  printer.answer_raw(std::string(1, static_cast<char>(protocol::kEtx)), 10 * kMs);
  EXPECT_FALSE(exchange(run, "241", kCheckedRead));
  EXPECT_EQ(status(), "000000000");
  // Its real reply follows the noise, still on its way as the next run sends.
  printer.send(reply_to(first_id, "241", "00"), pc.now_ns() + 30 * kMs);
  run.exchange.sent_frames_file.reset();
  auto next = next_run();
  printer.answer_raw(reply_to(id_now(), "130", "34"), 100 * kMs);
  EXPECT_FALSE(exchange(*next, "130", kCheckedRead));
  EXPECT_EQ(status(), "006000017");
  next.reset();
  auto third = next_run();
  printer.answer_raw(reply_to(id_now(), "130", "00"), 20 * kMs);
  EXPECT_TRUE(exchange(*third, "130", kCheckedRead));
}

// After a noise ETX only that run goes without its reply: the reply it came
// before, cut wherever the next run's frame finds it (its start taken as
// check bytes after the noise, or dropped before the next frame, the rest
// still on its way), is never the next run's answer.
TEST_P(LateReplyTest, AfterANoiseEtxTheNextRunReadsItsOwnReply) {
  const std::string kEtx(1, static_cast<char>(protocol::kEtx));
  const struct {
    const char* name;
    bool reply_right_after_noise;  // else sent `start_ns` after the run ended
    std::uint64_t start_ns;
  } cases[] = {
      {"right after the noise", true, 0},
      {"as the next run begins", false, 0},
      {"one byte into the next frame", false, 3 * kMs},
      {"after the next frame began", false, 8 * kMs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pc.advance_ns(500 * kMs);
    auto first = next_run();
    const std::string first_id = id_now();
    const std::string late = reply_to(first_id, "241", "00");
    printer.answer_raw(c.reply_right_after_noise ? kEtx + late : kEtx, 10 * kMs);
    EXPECT_FALSE(exchange(*first, "241", kCheckedRead));
    EXPECT_EQ(status(), "000000000");
    if (!c.reply_right_after_noise) printer.send(late, pc.now_ns() + c.start_ns);
    first.reset();

    auto second = next_run();
    printer.answer_raw(reply_to(id_now(), "130", "34"), 100 * kMs);
    EXPECT_FALSE(exchange(*second, "130", kCheckedRead));
    EXPECT_EQ(status(), "006000017") << "the second run's own reply";
    EXPECT_EQ(second->reply_at(2, 6), printer.frames().back().id + "13");
    second.reset();

    auto third = next_run();
    printer.answer_raw(reply_to(id_now(), "140", "00"), 20 * kMs);
    EXPECT_TRUE(exchange(*third, "140", kCheckedRead));
    EXPECT_EQ(status(), "006000000");
  }
}

// A NAK may be a noise byte 0x15: the reply that follows it, still on its
// way when the next run's frame goes out, is that frame's late reply, not
// the next run's answer (which would start a chain of runs each reading
// the reply before).
TEST_P(LateReplyTest, AReplyAfterANakIsThatFramesLateReply) {
  const std::string first_id = id_now();
  printer.answer_raw(std::string(1, static_cast<char>(protocol::kNak)), 10 * kMs);
  EXPECT_FALSE(exchange(run, "241", kCheckedRead));
  EXPECT_EQ(status(), "021");
  printer.send(reply_to(first_id, "241", "00"), pc.now_ns() + 5 * kMs);
  run.exchange.sent_frames_file.reset();
  auto next = next_run();
  printer.answer_raw(reply_to(id_now(), "130", "34"), 100 * kMs);
  EXPECT_FALSE(exchange(*next, "130", kCheckedRead));
  EXPECT_EQ(status(), "006000017");
  next.reset();
  auto third = next_run();
  printer.answer_raw(reply_to(id_now(), "140", "00"), 20 * kMs);
  EXPECT_TRUE(exchange(*third, "140", kCheckedRead));
}

// Headers that name no frame waiting for its reply are the frame's own
// reply, as they always were: a printer whose header is always the same, a
// header of a frame already answered, a header of no frame at all.
TEST_P(LateReplyTest, AHeaderOfNoFrameWaitingIsTheFramesOwnReply) {
  const std::string first_id = id_now();
  printer.answer_raw(reply_to(first_id, "241", "00"));
  EXPECT_TRUE(exchange(run, "241", kCheckedRead));
  pc.advance_ns(20 * kMs);
  // The header of the frame answered above, again.
  printer.answer_raw(reply_to(first_id, "241", "05"));
  EXPECT_FALSE(exchange(run, "130", kCheckedRead));
  EXPECT_EQ(status(), "006005001");
  for (std::string_view header : {"ABCDEF", "000000", "      "}) {
    SCOPED_TRACE(std::string(header));
    pc.advance_ns(20 * kMs);
    printer.answer_raw(protocol::build_reply(std::string(header) + "05"));
    EXPECT_FALSE(exchange(run, "130", kCheckedRead));
    EXPECT_EQ(status(), "006005001");
    EXPECT_EQ(run.reply_at(2, 6), header);
  }
}

// The reply of a frame this run gave up on (it timed out) is dropped when
// it comes during a later frame's read, and that frame's own is read.
TEST_P(LateReplyTest, AReplyGivenUpOnIsDroppedLaterInTheRun) {
  const std::string first_id = id_now();
  printer.silence();
  EXPECT_FALSE(exchange(run, "241", kCheckedRead));
  printer.send(reply_to(first_id, "241", "00"), pc.now_ns() + 30 * kMs);
  printer.answer_raw(reply_to(id_now(), "130", "05"), 100 * kMs);
  EXPECT_FALSE(exchange(run, "130", kCheckedRead));
  EXPECT_EQ(status(), "006005001");
}

// The file of the frames sent is a help, never a condition: garbage in it,
// or a file that cannot be made, changes no exchange.
TEST_P(LateReplyTest, AFileOfFramesThatCannotBeUsedChangesNothing) {
  for (bool directory : {false, true}) {
    SCOPED_TRACE(directory ? "a directory in its place" : "garbage");
    testing::TempDir other;
    SimulatedPc machine(other.path());
    testing::ScriptedPrinter far_end;
    machine.attach(0, far_end);
    if (directory) {
      std::filesystem::create_directory(other.path() / SimulatedPc::port_state_file(0));
    } else {
      other.write(SimulatedPc::port_state_file(0), std::string(200, '\x7f'));
    }
    ::tamiro::Run fresh(machine);
    fresh.IMODOESCRITA = static_cast<std::int16_t>(GetParam());
    far_end.answer("00").answer("05");
    EXPECT_TRUE(exchange(fresh, "241", kCheckedRead));
    EXPECT_FALSE(exchange(fresh, "130", kCheckedRead));
    EXPECT_EQ(other.read("Status.txt"), "006005001");
    machine.detach(0);
  }
}

}  // namespace
}  // namespace tamiro
