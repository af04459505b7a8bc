// The tamiro binary end to end: a command file in, frames over a
// pseudo-terminal to a scripted printer, Status.txt out. Each case runs in
// both port modes (ModoEscrita 0, the BIOS service; 1, the UART itself).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "tests/support/posix/pty_peer.h"
#include "tests/support/tamiro_process.h"
#include "tests/support/temp_dir.h"
#include "wire/protocol.h"

namespace tamiro::testing {
namespace {

using namespace std::chrono_literals;

const std::string kText06 = "241" + std::string(13, ' ');
const std::string kStartOfDay = "121" + std::string(13, ' ');

std::string profile(int modo_escrita, std::string_view inicio_dia, std::string_view device) {
  std::string p;
  p += "[CONFIG]\r\n";
  p += "NUMPORTA=0\r\n";
  p += "PATH=DEFAULT\r\n";
  p += "ModoEscrita=" + std::to_string(modo_escrita) + "\r\n";
  p += "[TORVI]\r\n";
  p += "INICIODIA=" + std::string(inicio_dia) + "\r\n";
  p += "TOTSUPR=00000000000000\r\n";
  p += "DATARED=000000\r\n";
  p += "[CHEQUE]\r\n";
  p += "MOEDASING=Real\r\n";
  p += "MOEDAPLU=Reais\r\n";
  p += "[PORTAS]\r\n";
  p += "COM1=" + std::string(device) + "\r\n";
  return p;
}

std::string command_file(std::string_view text) { return "\x1b\xfb" + std::string(text) + "\x1b"; }

class EndToEndTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { ASSERT_TRUE(peer.ok()) << peer.error(); }

  void prepare(std::string_view command, std::string_view inicio_dia = "1") {
    dir.write("TAMIRO.INI", profile(GetParam(), inicio_dia, peer.slave_path()));
    dir.write("TamiRO.cmd", command_file(command));
  }

  TamiroResult run() {
    TamiroResult result = run_tamiro(dir.path());
    EXPECT_EQ(result.error, "");
    EXPECT_FALSE(result.timed_out) << "console: " << result.console;
    return result;
  }

  TempDir dir;
  PtyPeer peer;
};

TEST_P(EndToEndTest, Command06SendsItsFrameAndWritesTheCleanStatus) {
  prepare("06|");
  TamiroResult result = run();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.console, "");
  std::vector<PtyFrame> frames = peer.frames();
  ASSERT_EQ(frames.size(), 1u) << "raw: " << peer.raw();
  const PtyFrame& frame = frames[0];
  EXPECT_EQ(frame.text, kText06);
  // The exact bytes: STX, the id the frame carries, the text, ETX, the sum.
  EXPECT_EQ(frame.bytes, protocol::build_frame(frame.id, kText06));
  EXPECT_TRUE(frame.checksum_ok);
  for (char c : frame.id) EXPECT_TRUE(c >= '0' && c <= '9') << frame.id;
  EXPECT_EQ(peer.raw(), frame.bytes);  // nothing else went out
  // 24 bytes, each after a 2 ms wait: the last byte cannot come sooner than
  // 48 ms after the run was started. Measured from the start, not from the
  // first byte the peer read, so that a late read on a busy machine can only
  // lengthen the figure, never shorten it.
  EXPECT_GE(frame.last_byte_at - result.started, 48ms);
  EXPECT_EQ(dir.read("Status.txt"), "006000000");
  EXPECT_FALSE(dir.exists("Retorno.txt"));
}

TEST_P(EndToEndTest, ARefusalBecomesItsStatusTriple) {
  peer.answer("10");
  prepare("06|");
  TamiroResult result = run();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(peer.texts(), std::vector<std::string>{kText06});
  EXPECT_EQ(dir.read("Status.txt"), "006128001");
}

TEST_P(EndToEndTest, ANakIsTheShortRefusal) {
  peer.nak();
  prepare("06|");
  run();
  EXPECT_EQ(peer.texts(), std::vector<std::string>{kText06});
  EXPECT_EQ(dir.read("Status.txt"), "021");
}

TEST_P(EndToEndTest, TheStartOfDayComesFirstWhenTheDayIsNotStarted) {
  prepare("06|", "0");
  TamiroResult result = run();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(peer.texts(), (std::vector<std::string>{kStartOfDay, kText06}));
  EXPECT_EQ(dir.read("Status.txt"), "006000000");
  // Only the flag's line changed.
  EXPECT_EQ(dir.read("TAMIRO.INI"), profile(GetParam(), "1", peer.slave_path()));

  // The next run finds the day started.
  peer.answer("00");
  run();
  EXPECT_EQ(peer.texts(), (std::vector<std::string>{kStartOfDay, kText06, kText06}));
}

TEST_P(EndToEndTest, ADeviceThatDoesNotExistFailsTheExchangeAndSaysWhy) {
  const std::string device = (dir.path() / "no-such-tty").string();
  dir.write("TAMIRO.INI", profile(GetParam(), "1", device));
  dir.write("TamiRO.cmd", command_file("06|"));
  ::setenv("TAMIRO_LOG", (dir.path() / "tamiro.log").c_str(), 1);
  TamiroResult result = run();
  ::unsetenv("TAMIRO_LOG");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(dir.read("Status.txt"), "006016001");
  EXPECT_NE(result.console.find("COM1 (" + device + "): No such file or directory"),
            std::string::npos)
      << result.console;
  EXPECT_EQ(peer.raw(), "");
  // Nothing waited on the missing device: the frame was refused at once,
  // not after the polls of a CTS kept down, and no reply was waited for.
  const std::string trace = dir.read("tamiro.log");
  EXPECT_NE(trace.find(" send nothing sent: "), std::string::npos) << trace;
  EXPECT_EQ(trace.find("CTS down"), std::string::npos) << trace;
  EXPECT_EQ(trace.find(" reply "), std::string::npos) << trace;
}

std::string mode_name(const ::testing::TestParamInfo<int>& info) {
  return info.param == 0 ? "Bios" : "Direct";
}

// The instantiations carry the command's number, so that
// `ctest -R command06` picks out every test of this file.
INSTANTIATE_TEST_SUITE_P(command06, EndToEndTest, ::testing::Values(0, 1), mode_name);

class EndToEndLockTest : public ::testing::TestWithParam<int> {};

TEST_P(EndToEndLockTest, ASecondRunWaitsForTheFirstAndTheirFramesNeverMix) {
  PtyPeer peer;
  ASSERT_TRUE(peer.ok()) << peer.error();
  TempDir first_dir;
  TempDir second_dir;
  for (TempDir* d : {&first_dir, &second_dir}) {
    d->write("TAMIRO.INI", profile(GetParam(), "1", peer.slave_path()));
    d->write("TamiRO.cmd", command_file("06|"));
  }
  // The printer takes its time over the first frame.
  peer.answer_raw(protocol::build_reply("00000000"), 700ms);

  auto first = std::async(std::launch::async, [&] { return run_tamiro(first_dir.path()); });
  ASSERT_TRUE(peer.wait_for_frames(1, 10s));
  TamiroResult second = run_tamiro(second_dir.path());
  TamiroResult first_result = first.get();

  EXPECT_FALSE(first_result.timed_out);
  EXPECT_FALSE(second.timed_out);
  std::vector<PtyFrame> frames = peer.frames();
  ASSERT_EQ(frames.size(), 2u) << "raw: " << peer.raw();
  EXPECT_EQ(frames[0].text, kText06);
  EXPECT_EQ(frames[1].text, kText06);
  // The second frame began only after the first run had its answer.
  EXPECT_GE(frames[1].first_byte_at - frames[0].last_byte_at, 650ms);
  EXPECT_EQ(peer.raw(), frames[0].bytes + frames[1].bytes);
  EXPECT_EQ(first_dir.read("Status.txt"), "006000000");
  EXPECT_EQ(second_dir.read("Status.txt"), "006000000");
  EXPECT_EQ(second.console, "");
}

INSTANTIATE_TEST_SUITE_P(command06, EndToEndLockTest, ::testing::Values(1), mode_name);

}  // namespace
}  // namespace tamiro::testing
