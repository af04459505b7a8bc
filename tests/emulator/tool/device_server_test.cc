// The printer on a serial line that exists: on a pseudo-terminal pair (the
// test drives the other end, and the line has no modem lines), and on a
// stand-in line with modem lines, where the printer's CTS (this end's RTS)
// drops while it prints and while a busy fault lasts. A trace replayed on
// such a line holds a frame the printer held back again; on the
// pseudo-terminal it is said that it cannot.
#include "emulator/tool/device_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emulator/replay_script.h"
#include "emulator/tool/replay.h"
#include "platform/host/host_clock.h"
#include "platform/host/host_serial_device.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"
#include "wire/protocol.h"
#include "wire/trace_line.h"

namespace tamiro::emulator {
namespace {

using Clock = std::chrono::steady_clock;
using testing::eventually;
using testing::kGenerous;

ServeOptions options_in(const testing::TempDir& dir, std::vector<std::string>* log = nullptr,
                        std::mutex* log_mutex = nullptr) {
  ServeOptions options;
  options.printer.database = dir.path() / "torvi-emu.db";
  options.printer.paper = dir.path() / "torvi-paper.txt";
  if (log != nullptr) {
    options.log = [log, log_mutex](const std::string& line) {
      std::lock_guard<std::mutex> hold(*log_mutex);
      log->push_back(line);
    };
  }
  return options;
}

// Runs a server's serve() on a thread of its own until the test ends.
class Serving {
 public:
  explicit Serving(DeviceServer& server)
      : thread_([this, &server] { served_ = server.serve([this] { return stop_.load(); }); }) {}
  ~Serving() { stop(); }
  bool stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return served_;
  }

 private:
  std::atomic<bool> stop_{false};
  bool served_ = false;
  std::thread thread_;
};

class PseudoTerminalPair : public ::testing::Test {
 protected:
  void SetUp() override {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    char name[128] = {};
    ASSERT_EQ(ptsname_r(master, name, sizeof name), 0);
    slave = name;
    termios raw{};
    ASSERT_EQ(tcgetattr(master, &raw), 0);
    cfmakeraw(&raw);
    tcsetattr(master, TCSANOW, &raw);
  }
  void TearDown() override {
    if (master >= 0) ::close(master);
  }
  void send(const std::string& bytes) {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string read_bytes(std::size_t count) {
    std::string got;
    const auto deadline = Clock::now() + kGenerous;
    while (got.size() < count && Clock::now() < deadline) {
      pollfd in{master, POLLIN, 0};
      if (poll(&in, 1, 100) <= 0) continue;
      char buffer[256];
      const ssize_t n = ::read(master, buffer, std::min(sizeof buffer, count - got.size()));
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  testing::TempDir dir;
  int master = -1;
  std::string slave;
};

TEST_F(PseudoTerminalPair, AnswersFramesHoldsTheDeviceAndSaysItHasNoModemLines) {
  std::vector<std::string> log;
  std::mutex log_mutex;
  std::string problem;
  bool in_use = false;
  auto server = DeviceServer::open(slave, options_in(dir, &log, &log_mutex), problem, in_use);
  ASSERT_NE(server, nullptr) << problem;
  EXPECT_FALSE(server->has_modem_lines()) << "a pseudo-terminal has none";

  // Held as tamiro holds its port: neither a second server nor a run gets it.
  auto second = DeviceServer::open(slave, options_in(dir), problem, in_use);
  EXPECT_EQ(second, nullptr);
  EXPECT_TRUE(in_use) << problem;
  HostSerialDevice run;
  std::string reason;
  EXPECT_FALSE(run.open(slave, 0, reason));

  Serving serving(*server);
  // Sent in two pieces, with a pause between, as a paced sender would.
  const std::string frame = protocol::build_frame("1234", "34077");
  send(frame.substr(0, 5));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  send(frame.substr(5));
  const std::string expected = protocol::build_reply("12343400000000");
  EXPECT_EQ(read_bytes(expected.size()), expected);

  std::string bad = protocol::build_frame("1235", "25");
  bad[5] ^= 0x01;
  send(bad);
  EXPECT_EQ(read_bytes(1), "\x15");
  EXPECT_TRUE(serving.stop());

  std::lock_guard<std::mutex> hold(log_mutex);
  ASSERT_EQ(log.size(), 4u);
  // The gaps as received: the pause shows as the greatest.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      log[0], m, std::regex(R"(good; received, gaps (\d+\.\d{3})-(\d+\.\d{3}) ms, median)")))
      << log[0];
  EXPECT_GE(std::stod(m[2].str()), 19.0) << log[0];
  EXPECT_NE(log[1].find("error 00"), std::string::npos) << log[1];
  EXPECT_NE(log[3].find("NAK"), std::string::npos) << log[3];
}

// "replay TRACE --device PATH" on a line without modem lines: the recorded
// answers, and a frame the printer held back, which such a line cannot
// hold back again, said once at the start and answered with silence.
TEST_F(PseudoTerminalPair, AReplayOnALineWithoutModemLinesSaysOnceItCannotHoldFramesBack) {
  constexpr trace_line::LocalMs kAt = 1'800'000'000'000;
  const std::string status = protocol::build_frame("0101", "16");
  const std::string reply = protocol::build_reply(
      "010116"
      "00");
  const std::string trace =
      trace_line::frame(kAt, "tamiro", "send", kAt, kAt, status, "sent") + "\n" +
      trace_line::frame(kAt + 20, "tamiro", "reply", kAt, kAt + 20, reply, "error 00") + "\n" +
      trace_line::frame(kAt + 500, "tamiro", "send", kAt + 200, kAt + 500, "",
                        "not sent whole: the printer kept CTS down; 0 of 10 bytes went out") +
      "\n" + trace_line::frame(kAt + 600, "tamiro", "send", kAt + 600, kAt + 600, status, "sent") +
      "\n" +
      trace_line::frame(kAt + 620, "tamiro", "reply", kAt + 600, kAt + 620, reply, "error 00") +
      "\n";
  dir.write("till.log", trace);
  Arguments arguments;
  arguments.positional = {"replay", (dir.path() / "till.log").string()};
  arguments.options = {{"--device", slave}, {"--no-pacing", ""}, {"--quiet", ""}};
  int stop[2];
  ASSERT_EQ(::pipe(stop), 0);
  std::ostringstream out, err;
  int status_code = -1;
  std::thread serving([&] { status_code = replay_command(arguments, out, err, stop[0], {}); });

  send(protocol::build_frame("2001", "16"));
  EXPECT_EQ(read_bytes(reply.size()), protocol::build_reply("200116"
                                                            "00"));
  // The frame the printer held back comes through: silence; the one after
  // it has the next recorded reply.
  send(protocol::build_frame("2002", "16"));
  send(protocol::build_frame("2003", "16"));
  EXPECT_EQ(read_bytes(reply.size()), protocol::build_reply("200316"
                                                            "00"));
  ASSERT_EQ(::write(stop[1], "x", 1), 1);
  serving.join();
  ::close(stop[0]);
  ::close(stop[1]);
  EXPECT_EQ(status_code, kExitDone) << err.str();
  const std::string said = err.str();
  const std::string once = "has no modem lines, so they cannot be held back again";
  ASSERT_NE(said.find(once), std::string::npos) << said;
  EXPECT_EQ(said.find(once, said.find(once) + 1), std::string::npos) << said;
  EXPECT_NE(out.str().find("answered 3 of 3 exchanges; 0 frames differed"), std::string::npos)
      << out.str();
}

TEST_F(PseudoTerminalPair, StopsWhenTheOtherEndHasGone) {
  std::string problem;
  bool in_use = false;
  auto server = DeviceServer::open(slave, options_in(dir), problem, in_use);
  ASSERT_NE(server, nullptr) << problem;
  Serving serving(*server);
  ::close(master);  // the line now reads as ready and gives nothing
  master = -1;
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_TRUE(serving.stop());
}

TEST(DeviceServerOpen, SaysWhyADeviceCannotBeOpened) {
  testing::TempDir dir;
  std::string problem;
  bool in_use = true;
  auto server =
      DeviceServer::open((dir.path() / "no-such-tty").string(), options_in(dir), problem, in_use);
  EXPECT_EQ(server, nullptr);
  EXPECT_FALSE(in_use);
  EXPECT_NE(problem.find("no-such-tty"), std::string::npos) << problem;
}

// A line with modem lines: what the server writes and sets, in order, with
// the time of each, and the bytes the test hands it.
class ModemLine final : public ServedLine {
 public:
  struct Event {
    std::uint64_t at_ns;
    char what;  // 'R' RTS up, 'r' RTS down, 'D' DTR up, 'd' DTR down, 'w' a byte written
    std::uint8_t byte;
  };
  struct Shared {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::uint8_t> input;
    std::vector<Event> events;
    bool rts = false;
    bool waiting = false;  // the server is in wait_for_input
    std::vector<Event> copy() {
      std::lock_guard<std::mutex> hold(mutex);
      return events;
    }
  };
  explicit ModemLine(Shared& shared) : shared_(shared) {}
  bool has_modem_lines() const override { return true; }
  void set_modem_line(int line, bool up) override {
    std::lock_guard<std::mutex> hold(shared_.mutex);
    if (line & modem::kRts) {
      shared_.rts = up;
      shared_.events.push_back({monotonic_now_ns(), up ? 'R' : 'r', 0});
    }
    if (line & modem::kDtr) shared_.events.push_back({monotonic_now_ns(), up ? 'D' : 'd', 0});
  }
  std::size_t read_some(std::uint8_t* buffer, std::size_t size) override {
    std::lock_guard<std::mutex> hold(shared_.mutex);
    std::size_t n = 0;
    while (n < size && !shared_.input.empty()) {
      buffer[n++] = shared_.input.front();
      shared_.input.pop_front();
    }
    return n;
  }
  bool write_byte(std::uint8_t byte, unsigned) override {
    std::lock_guard<std::mutex> hold(shared_.mutex);
    shared_.events.push_back({monotonic_now_ns(), 'w', byte});
    return true;
  }
  int wait_for_input(std::uint64_t wake_ns) override {
    std::unique_lock<std::mutex> hold(shared_.mutex);
    const auto left = std::chrono::nanoseconds(wake_ns - std::min(wake_ns, monotonic_now_ns()));
    shared_.waiting = true;
    const bool ready =
        shared_.arrived.wait_for(hold, left, [this] { return !shared_.input.empty(); });
    shared_.waiting = false;
    return ready ? 1 : 0;
  }

 private:
  Shared& shared_;
};

class ModemLineTest : public ::testing::Test {
 protected:
  std::unique_ptr<DeviceServer> open_server(std::uint64_t line_ns) {
    ServeOptions options = options_in(dir);
    options.printer.line_ns = line_ns;
    options.paced = false;
    std::string problem;
    auto server = DeviceServer::on_line(std::make_unique<ModemLine>(shared), "stand-in",
                                        std::move(options), problem);
    EXPECT_NE(server, nullptr) << problem;
    return server;
  }
  void send(const std::string& bytes) {
    {
      std::lock_guard<std::mutex> hold(shared.mutex);
      shared.input.insert(shared.input.end(), bytes.begin(), bytes.end());
    }
    shared.arrived.notify_all();
  }
  // True once the server has taken every byte sent and waits for more.
  bool idle() {
    std::lock_guard<std::mutex> hold(shared.mutex);
    return shared.input.empty() && shared.waiting;
  }
  // The bytes written since event `from`, and the time of the first.
  std::string written_since(std::size_t from, std::uint64_t* first_at = nullptr) {
    std::string bytes;
    const auto events = shared.copy();
    for (std::size_t i = from; i < events.size(); ++i) {
      if (events[i].what != 'w') continue;
      if (bytes.empty() && first_at != nullptr) *first_at = events[i].at_ns;
      bytes += static_cast<char>(events[i].byte);
    }
    return bytes;
  }
  std::size_t written() {
    std::size_t n = 0;
    for (const auto& e : shared.copy()) n += e.what == 'w';
    return n;
  }
  void inject_busy(int seconds) {
    std::string problem;
    auto printer = TorviPrinter::open(options_in(dir).printer, problem);
    ASSERT_NE(printer, nullptr) << problem;
    Fault busy;
    busy.kind = FaultKind::kBusy;
    busy.amount = seconds;
    ASSERT_TRUE(printer->store().begin());
    ASSERT_TRUE(printer->store().add_fault(busy));
    ASSERT_TRUE(printer->store().commit());
  }

  testing::TempDir dir;
  ModemLine::Shared shared;
};

TEST_F(ModemLineTest, RaisesCtsAndDsrAndDropsCtsWhileItPrints) {
  constexpr std::uint64_t kLineNs = 40'000'000;
  auto server = open_server(kLineNs);
  ASSERT_NE(server, nullptr);
  {
    const auto start = shared.copy();
    ASSERT_GE(start.size(), 2u);
    EXPECT_EQ(start[0].what, 'D') << "DSR up: the printer is on";
    EXPECT_EQ(start[1].what, 'R') << "CTS up: ready";
  }
  Serving serving(*server);
  // The start of day prints lines: CTS is down while they print.
  const std::string frame = protocol::build_frame("1234", "121             ");
  send(frame);
  // Until the reply is whole: its ETX, then the two check bytes.
  ASSERT_TRUE(eventually([&] {
    std::string bytes;
    for (const auto& e : shared.copy())
      if (e.what == 'w') bytes += static_cast<char>(e.byte);
    return bytes.size() >= 3 && bytes[bytes.size() - 3] == '\x03';
  }));
  EXPECT_TRUE(serving.stop());
  const auto events = shared.copy();
  std::size_t down = 0, up = 0, first_byte = 0;
  for (std::size_t i = 2; i < events.size(); ++i) {
    if (events[i].what == 'r' && down == 0) down = i;
    if (events[i].what == 'R' && down != 0 && up == 0) up = i;
    if (events[i].what == 'w' && first_byte == 0) first_byte = i;
  }
  ASSERT_NE(down, 0u) << "CTS dropped while printing";
  ASSERT_NE(up, 0u) << "and rose again";
  EXPECT_LT(down, up);
  EXPECT_LT(up, first_byte) << "the answer follows once CTS is up";
  EXPECT_GE(events[up].at_ns - events[down].at_ns, kLineNs) << "down for at least one line";
  EXPECT_EQ(events[first_byte].byte, 0x14) << "the reply begins with DC4";
}

TEST_F(ModemLineTest, ABusyFaultHoldsCtsDownWhileTheLineIsIdle) {
  auto server = open_server(0);
  ASSERT_NE(server, nullptr);
  Serving serving(*server);
  const std::size_t before = shared.copy().size();
  inject_busy(1);
  ASSERT_TRUE(eventually([&] { return !shared.rts; })) << "CTS dropped for the fault";
  const auto down_at = monotonic_now_ns();
  ASSERT_TRUE(eventually([&] { return shared.rts; })) << "and rose when it ended";
  EXPECT_TRUE(serving.stop());
  const auto events = shared.copy();
  std::uint64_t down = 0, up = 0;
  for (std::size_t i = before; i < events.size(); ++i) {
    if (events[i].what == 'r' && down == 0) down = events[i].at_ns;
    if (events[i].what == 'R' && down != 0 && up == 0) up = events[i].at_ns;
  }
  ASSERT_NE(down, 0u);
  ASSERT_LE(down, down_at);
  EXPECT_GE(up - down, 1'000'000'000u) << "down for the fault's second";
}

// A replay on a line with modem lines: the recorded answers after the
// recorded waits, and a frame the printer held back held back again, RTS
// (the sender's CTS) down after the bytes of it that went out then, for
// the recorded time and the margin, then up for the frame that follows.
TEST_F(ModemLineTest, AReplayHoldsAHeldBackFrameAgainAfterItsBytesAndAnswersAsRecorded) {
  constexpr trace_line::LocalMs kAt = 1'800'000'000'000;
  const std::string status = protocol::build_frame("0101", "16");
  const std::string reply = protocol::build_reply(
      "010116"
      "00");
  const std::string held = status.substr(0, 3);
  const std::string trace =
      trace_line::frame(kAt, "tamiro", "send", kAt, kAt, status, "sent") + "\n" +
      trace_line::frame(kAt + 120, "tamiro", "reply", kAt, kAt + 120, reply, "error 00") + "\n" +
      trace_line::frame(kAt + 500, "tamiro", "send", kAt + 200, kAt + 500, held,
                        "not sent whole: the printer kept CTS down; 3 of 10 bytes went out") +
      "\n" + trace_line::frame(kAt + 600, "tamiro", "send", kAt + 600, kAt + 600, status, "sent") +
      "\n" +
      trace_line::frame(kAt + 610, "tamiro", "reply", kAt + 600, kAt + 610, reply, "error 00") +
      "\n";
  std::string problem;
  std::vector<RecordedExchange> exchanges = read_exchanges(trace, problem);
  ASSERT_EQ(exchanges.size(), 3u) << problem;
  ASSERT_TRUE(exchanges[1].held);
  ASSERT_EQ(exchanges[1].held_bytes, 3u);
  const std::uint64_t first_wait = exchanges[0].wait_ns;
  const std::uint64_t hold_ns = exchanges[1].held_ns + kHoldMarginNs;

  std::vector<std::string> reports;
  std::mutex reports_mutex;
  Replay replay(std::move(exchanges), Replay::OnMismatch::kAnswer, [&](const std::string& line) {
    std::lock_guard<std::mutex> hold(reports_mutex);
    reports.push_back(line);
  });
  ServeOptions options = options_in(dir);
  options.paced = false;
  options.responder = [&replay](const ReceivedFrame& frame, bool good) {
    return replay.answer(frame, good);
  };
  options.next_hold = holds_of(replay);
  auto server =
      DeviceServer::on_line(std::make_unique<ModemLine>(shared), "stand-in", options, problem);
  ASSERT_NE(server, nullptr) << problem;
  Serving serving(*server);

  // The first frame (a new id): the recorded reply echoing it, after the
  // recorded wait, with CTS down meanwhile.
  std::size_t mark = shared.copy().size();
  const std::uint64_t sent_at = monotonic_now_ns();
  send(protocol::build_frame("2001", "16"));
  const std::string first = protocol::build_reply(
      "200116"
      "00");
  ASSERT_TRUE(eventually([&] { return written_since(mark).size() >= first.size(); }));
  std::uint64_t first_at = 0;
  EXPECT_EQ(written_since(mark, &first_at), first);
  EXPECT_GE(first_at - sent_at, first_wait) << "the printer's recorded time before its reply";
  ASSERT_TRUE(eventually([&] { return idle() && shared.rts; }));

  // The held frame's first two bytes come through with CTS up; the third
  // brings it down.
  mark = shared.copy().size();
  send(held.substr(0, 2));
  ASSERT_TRUE(eventually([&] { return idle(); }));
  EXPECT_TRUE(shared.rts) << "CTS still up after 2 of the 3 bytes";
  send(held.substr(2));
  ASSERT_TRUE(eventually([&] { return !shared.rts; })) << "CTS down after the third byte";
  ASSERT_TRUE(eventually([&] { return shared.rts; })) << "and up again after the hold";
  {
    const auto events = shared.copy();
    std::uint64_t down = 0, up = 0;
    for (std::size_t i = mark; i < events.size(); ++i) {
      if (events[i].what == 'r' && down == 0) down = events[i].at_ns;
      if (events[i].what == 'R' && down != 0 && up == 0) up = events[i].at_ns;
    }
    ASSERT_NE(down, 0u);
    ASSERT_NE(up, 0u);
    EXPECT_GE(up - down, hold_ns) << "down for the recorded hold and the margin";
  }
  EXPECT_EQ(written_since(mark), "") << "the held frame is not answered";

  // The sender gave up and sends the next frame: its recorded reply.
  mark = shared.copy().size();
  send(protocol::build_frame("2003", "16"));
  const std::string last = protocol::build_reply(
      "200316"
      "00");
  ASSERT_TRUE(eventually([&] { return written_since(mark).size() >= last.size(); }));
  EXPECT_EQ(written_since(mark), last);
  EXPECT_TRUE(serving.stop());
  EXPECT_EQ(replay.answered(), 2u);
  EXPECT_EQ(replay.held(), 1u);
  EXPECT_EQ(replay.differed(), 0u);
  std::lock_guard<std::mutex> hold(reports_mutex);
  EXPECT_TRUE(reports.empty()) << reports.front();
}

}  // namespace
}  // namespace tamiro::emulator
