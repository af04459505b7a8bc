// The built-in printer answering from a script: each reply after its
// recorded wait, and CTS held down where the till's printer held a frame
// back, after the same bytes of it; on a line of its own whose clock the
// test moves.
#include "emulator/builtin_replay.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "wire/protocol.h"
#include "wire/trace_line.h"

namespace tamiro::emulator {
namespace {

// A line whose time moves only when the test says so.
class TestLine final : public SerialLine {
 public:
  std::uint64_t now_ns() const override { return now_; }
  std::uint64_t character_time_ns() const override { return 1'041'667; }
  void send(std::string_view bytes, std::uint64_t start_ns) override {
    sent += bytes;
    sent_at.push_back(start_ns);
  }
  void set_cts(bool up) override { cts = up; }
  void set_dsr(bool) override {}
  void set_dcd(bool) override {}
  void set_ri(bool) override {}
  void call_at(std::uint64_t at_ns, std::function<void()> event) override {
    events.emplace(at_ns, std::move(event));
  }
  // Moves the clock to `ns`, running every event due by then.
  void advance(std::uint64_t ns) {
    while (!events.empty() && events.begin()->first <= ns) {
      auto event = std::move(events.begin()->second);
      now_ = std::max(now_, events.begin()->first);
      events.erase(events.begin());
      event();
    }
    now_ = std::max(now_, ns);
  }

  bool cts = false;
  std::string sent;
  std::vector<std::uint64_t> sent_at;
  std::multimap<std::uint64_t, std::function<void()>> events;

 private:
  std::uint64_t now_ = 0;
};

TEST(BuiltinReplayTest, RepliesWaitAsRecordedAndAHeldBackFrameIsHeldAfterTheSameBytes) {
  testing::TempDir dir;
  const trace_line::LocalMs t = 36'000'000;  // 10:00:00.000
  const std::string first = protocol::build_frame("0101", "19");
  const std::string reply = protocol::build_reply(
      "010119"
      "00");  // 13 bytes
  const std::string second = protocol::build_frame("0102", "130");
  // The first reply ended 250 ms after its frame; of the second frame only
  // 3 bytes went out, CTS down for 1.1 s; then it went out whole.
  const std::string script =
      trace_line::frame(t, "tamiro", "send", t, t, first, "sent") + "\n" +
      trace_line::frame(t + 250, "tamiro", "reply", t, t + 250, reply, "error 00") + "\n" +
      trace_line::frame(t + 1400, "tamiro", "send", t + 300, t + 1400, second.substr(0, 3),
                        "not sent whole: the printer kept CTS down (11 polls); 3 of 11 bytes "
                        "went out") +
      "\n" + trace_line::frame(t + 1500, "tamiro", "send", t + 1500, t + 1500, second, "sent") +
      "\n" + trace_line::frame(t + 1520, "tamiro", "reply", t + 1500, t + 1520, reply, "error 00") +
      "\n";
  dir.write("run.replay", script);
  PrinterOptions options;
  options.database = dir.path() / "torvi-emu.db";
  options.paper = dir.path() / "torvi-paper.txt";
  std::vector<std::string> reports;
  std::string problem;
  auto device = make_replay_printer(
      dir.path() / "run.replay", options, [&](const std::string& r) { reports.push_back(r); },
      problem);
  ASSERT_NE(device, nullptr) << problem;
  TestLine line;
  device->attached(line);
  EXPECT_TRUE(line.cts);

  for (char c : first) device->received(static_cast<std::uint8_t>(c));
  ASSERT_EQ(line.sent_at.size(), 1u);
  // 250 ms less 13 bytes at 9600 baud, from the frame's end (now 0).
  EXPECT_EQ(line.sent_at[0], 250'000'000u - 13 * 1'041'667u);
  EXPECT_EQ(line.sent, reply);
  line.advance(250'000'000);
  EXPECT_TRUE(line.cts) << "up again once the reply is out";

  // The held-back frame: CTS goes down after its third byte.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(line.cts) << "byte " << i;
    device->received(static_cast<std::uint8_t>(second[static_cast<std::size_t>(i)]));
  }
  EXPECT_FALSE(line.cts);
  line.advance(250'000'000 + 1'100'000'000);
  EXPECT_FALSE(line.cts) << "held at least as long as recorded";
  line.advance(250'000'000 + 1'500'000'000);
  EXPECT_TRUE(line.cts);

  // The frame sent again later, whole: answered by the next exchange.
  line.advance(3'000'000'000);  // past the receiver's gap: the cut frame is forgotten
  for (char c : second) device->received(static_cast<std::uint8_t>(c));
  EXPECT_EQ(line.sent.substr(reply.size()), reply) << "the second reply, as recorded";
  EXPECT_TRUE(reports.empty()) << (reports.empty() ? "" : reports.front());
}

}  // namespace
}  // namespace tamiro::emulator
