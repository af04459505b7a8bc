// A reply that waits on the line before a frame goes out (the answer to a
// frame of a run that was killed, or that this run gave up on) is never
// taken for the new frame's reply: the sender drops what was received right
// before the frame's first byte, in both port modes.
#include <gtest/gtest.h>

#include <string>

#include "printer/reply_reader.h"
#include "printer/sender.h"
#include "registers/day_cycle.h"
#include "tests/support/run_fixture.h"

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

}  // namespace
}  // namespace tamiro
