// The printer on a pseudo-terminal, with a raw client on its link: frames
// are answered at the pace of a 9600-baud line, bad frames with NAK, and
// the link goes when the server stops.
#include "emulator/tool/pty_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"
#include "wire/hex.h"
#include "wire/protocol.h"
#include "wire/trace_line.h"

namespace tamiro::emulator {
namespace {

using Clock = std::chrono::steady_clock;

using testing::eventually;
using testing::kGenerous;

class PtyServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServeOptions options;
    options.link = dir.path() / "ttyTORVI";
    options.printer.database = dir.path() / "torvi-emu.db";
    options.printer.paper = dir.path() / "torvi-paper.txt";
    options.paced = paced;
    options.log = [this](const std::string& line) {
      std::lock_guard<std::mutex> hold(log_mutex);
      log_lines.push_back(line);
    };
    std::string problem;
    server = PtyServer::open(options, problem);
    ASSERT_NE(server, nullptr) << problem;
    ASSERT_EQ(pipe(stop), 0);
    std::promise<void> done;
    finished = done.get_future();
    serving = std::thread([this, done = std::move(done)]() mutable {
      served = server->serve(stop[0]);
      done.set_value();
    });
    client = ::open(options.link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(client, 0);
    termios raw{};
    tcgetattr(client, &raw);
    cfmakeraw(&raw);
    tcsetattr(client, TCSANOW, &raw);
  }
  void TearDown() override {
    if (client >= 0) ::close(client);
    if (serving.joinable()) {
      EXPECT_EQ(write(stop[1], "x", 1), 1);
      serving.join();
      EXPECT_TRUE(served);
    }
    server.reset();
    struct stat st {};
    EXPECT_NE(lstat((dir.path() / "ttyTORVI").c_str(), &st), 0) << "the link is gone";
    if (stop[0] >= 0) ::close(stop[0]);
    if (stop[1] >= 0) ::close(stop[1]);
  }
  // Reads until `count` bytes came (or kGenerous passed).
  std::string read_bytes(std::size_t count) {
    std::string got;
    auto deadline = Clock::now() + kGenerous;
    while (got.size() < count && Clock::now() < deadline) {
      pollfd in{client, POLLIN, 0};
      if (poll(&in, 1, 100) <= 0) continue;
      char buffer[256];
      ssize_t n = ::read(client, buffer, std::min(sizeof buffer, count - got.size()));
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  std::vector<std::string> logged() {
    std::lock_guard<std::mutex> hold(log_mutex);
    return log_lines;
  }

  bool paced = true;
  std::mutex log_mutex;
  std::vector<std::string> log_lines;
  testing::TempDir dir;
  std::unique_ptr<PtyServer> server;
  std::thread serving;
  bool served = false;
  std::future<void> finished;  // ready when serve() has returned
  int stop[2] = {-1, -1};
  int client = -1;
};

TEST_F(PtyServerTest, AnswersAtTheLinesPace) {
  std::string frame = protocol::build_frame("1234", "34077");
  auto start = Clock::now();
  ASSERT_EQ(write(client, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  std::string expected = protocol::build_reply(
      "123434"
      "00"
      "000000");
  std::string reply = read_bytes(expected.size());
  auto elapsed = Clock::now() - start;
  EXPECT_EQ(reply, expected);
  // The frame's 13 bytes take their line time to arrive, the reply's too:
  // the reply cannot be complete sooner. (How close to that the server
  // keeps is the benchmark's to measure, not a test's.)
  auto line = std::chrono::nanoseconds((frame.size() + expected.size()) * kCharacterNs);
  EXPECT_GE(elapsed, line);
}

TEST_F(PtyServerTest, ABadFrameGetsNakAndTheNextFrameItsReply) {
  std::string frame = protocol::build_frame("1234", "25");
  frame[5] ^= 0x01;
  ASSERT_EQ(write(client, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  EXPECT_EQ(read_bytes(1), "\x15");
  std::string good = protocol::build_frame("1235", "2D0");
  ASSERT_EQ(write(client, good.data(), good.size()), static_cast<ssize_t>(good.size()));
  std::string reply = read_bytes(8 + 2 + 17 + 3);
  EXPECT_EQ(reply.substr(0, 10),
            "\x14\x02"
            "12352D00");
}

// The server's log lines have the layout of tamiro's trace, so the two
// sides of the line read side by side.
TEST_F(PtyServerTest, LogsEachFrameAndItsAnswerInTheTracesLayout) {
  const std::string frame = protocol::build_frame("1234", "34077");
  ASSERT_EQ(write(client, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  const std::string reply = read_bytes(protocol::build_reply("12343400000000").size());
  std::string bad = protocol::build_frame("1235", "25");
  bad[5] ^= 0x01;
  ASSERT_EQ(write(client, bad.data(), bad.size()), static_cast<ssize_t>(bad.size()));
  EXPECT_EQ(read_bytes(1), "\x15");

  const std::vector<std::string> lines = logged();
  ASSERT_EQ(lines.size(), 4u);
  const std::string stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} torvi-emu )";
  const std::string times = R"( \d\d:\d\d:\d\d\.\d{3}-\d\d:\d\d:\d\d\.\d{3} )";
  auto shown = [](const std::string& bytes) {
    return std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte " : " bytes ") +
           hex::spaced(bytes) + " |" + trace_line::printable(bytes) + "| ";
  };
  auto matches = [&](const std::string& line, const std::string& kind, const std::string& rest) {
    std::smatch m;
    if (!std::regex_match(line, m, std::regex("^" + stamp + kind + times + "(.*)$"))) return false;
    return m[1].str() == rest;
  };
  EXPECT_TRUE(matches(lines[0], "frame", shown(frame) + "good")) << lines[0];
  EXPECT_TRUE(matches(lines[1], "answer", shown(reply) + "error 00, printing 0 ms")) << lines[1];
  EXPECT_TRUE(matches(lines[2], "frame",
                      "0 bytes || bad frame of " + std::to_string(bad.size()) + " bytes"))
      << lines[2];
  EXPECT_TRUE(matches(lines[3], "answer", shown("\x15") + "NAK")) << lines[3];
}

class UnpacedPtyServerTest : public PtyServerTest {
 protected:
  void SetUp() override {
    paced = false;
    PtyServerTest::SetUp();
  }
};

// A client that writes frames and never reads their replies fills the
// pseudo-terminal until the server cannot write; a stop must still stop it.
TEST_F(UnpacedPtyServerTest, StopsWhileAClientLeavesItsRepliesUnread) {
  std::string frames;
  for (int k = 0; k < 200; ++k) frames += protocol::build_frame("1234", "2E");
  ASSERT_EQ(write(client, frames.data(), frames.size()), static_cast<ssize_t>(frames.size()));
  // The server answers every frame of one read before it looks for the
  // stop, and the replies to one read's frames (some fifty of 750 bytes) are
  // more than a pseudo-terminal holds: once the client's line discipline is
  // full (4095 bytes unread in raw mode), the rest piles up in the
  // terminal's buffer until the server's writes are refused, and then it
  // can only wait for room, or for the stop.
  ASSERT_TRUE(eventually([this] {
    int unread = 0;
    return ioctl(client, FIONREAD, &unread) == 0 && unread >= 4095;
  })) << "the replies never filled the client's input";
  ASSERT_EQ(write(stop[1], "x", 1), 1);
  EXPECT_EQ(finished.wait_for(kGenerous), std::future_status::ready)
      << "the server kept waiting to write";
  // A server still waiting is let finish, so that the test can end: what
  // is left is read until it returns.
  const auto deadline = Clock::now() + kGenerous;
  while (finished.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
         Clock::now() < deadline) {
    char buffer[4096];
    pollfd in{client, POLLIN, 0};
    if (poll(&in, 1, 100) > 0 && ::read(client, buffer, sizeof buffer) <= 0) break;
  }
}

TEST_F(PtyServerTest, AnExistingFileIsNotReplacedByTheLink) {
  dir.write("not-a-link", "data");
  ServeOptions options;
  options.link = dir.path() / "not-a-link";
  options.printer.database = dir.path() / "other.db";
  std::string problem;
  EXPECT_EQ(PtyServer::open(options, problem), nullptr);
  EXPECT_NE(problem.find("not a symbolic link"), std::string::npos) << problem;
  EXPECT_EQ(dir.read("not-a-link"), "data");
}

// Where the link points, "" when it is not a symbolic link.
std::string link_target(const std::filesystem::path& link) {
  std::error_code error;
  std::filesystem::path target = std::filesystem::read_symlink(link, error);
  return error ? std::string() : target.string();
}

TEST_F(PtyServerTest, ASecondServerLeavesALiveServersLinkAlone) {
  const std::filesystem::path link = dir.path() / "ttyTORVI";
  const std::string first = link_target(link);
  ASSERT_EQ(first, server->device());
  ServeOptions options;
  options.link = link;
  options.printer.database = dir.path() / "second.db";
  options.printer.paper = dir.path() / "second-paper.txt";
  std::string problem;
  bool in_use = false;
  EXPECT_EQ(PtyServer::open(options, problem, in_use), nullptr);
  EXPECT_TRUE(in_use);
  EXPECT_NE(problem.find("is the link of a live server (process " + std::to_string(getpid())),
            std::string::npos)
      << problem;
  // The link still names the live server's device, which still answers.
  EXPECT_EQ(link_target(link), first);
  EXPECT_FALSE(dir.exists("second.db"));
  const std::string frame = protocol::build_frame("1234", "25");
  ASSERT_EQ(::write(client, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  EXPECT_EQ(read_bytes(2).substr(0, 2), "\x14\x02");
}

TEST_F(PtyServerTest, ALinkReplacedWhileServingIsNotRemoved) {
  // Someone else puts a link of their own under the name, even one naming
  // the same device: the server's end leaves it.
  const std::filesystem::path link = dir.path() / "ttyTORVI";
  const std::string device = server->device();
  // The server's link is moved aside, not removed, so the new one cannot
  // be given its inode.
  ASSERT_EQ(::rename(link.c_str(), (dir.path() / "moved-aside").c_str()), 0);
  ASSERT_EQ(::symlink(device.c_str(), link.c_str()), 0);
  if (client >= 0) ::close(client);
  client = -1;
  EXPECT_EQ(write(stop[1], "x", 1), 1);
  serving.join();
  server.reset();
  EXPECT_EQ(link_target(link), device);
  ::unlink(link.c_str());  // the fixture checks the name is free at the end
}

TEST(PtyServerLinkTest, TheLinkAndItsLockAreFreedForTheNextServer) {
  testing::TempDir dir;
  ServeOptions options;
  options.link = dir.path() / "ttyTORVI";
  options.printer.database = dir.path() / "torvi-emu.db";
  options.printer.paper = dir.path() / "torvi-paper.txt";
  // A link left by a server that died: no one holds its lock.
  ASSERT_EQ(::symlink("/dev/pts/4242", options.link.c_str()), 0);
  dir.write("ttyTORVI.lock", "99999\n");
  for (int round = 0; round < 2; ++round) {
    std::string problem;
    auto server = PtyServer::open(options, problem);
    ASSERT_NE(server, nullptr) << problem;
    EXPECT_EQ(link_target(options.link), server->device());
    server.reset();
    EXPECT_EQ(link_target(options.link), "");
    EXPECT_FALSE(dir.exists("ttyTORVI.lock"));
  }
}

}  // namespace
}  // namespace tamiro::emulator
