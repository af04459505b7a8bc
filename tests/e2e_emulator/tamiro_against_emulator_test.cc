// The real programs end to end: the tamiro binary, one run per command as a
// point-of-sale application starts it, against the torvi-emu process on a
// pseudo-terminal ([PORTAS] COM1=./ttyTORVI), and against the built-in
// emulator ([PORTAS] COM1=EMULADOR). Each test works in a temporary
// directory of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/eventually.h"
#include "tests/support/http_peer.h"
#include "tests/support/tamiro_process.h"
#include "tests/support/temp_dir.h"

namespace tamiro {
namespace {

constexpr const char* kTorviEmu = testing::kTorviEmuBinary;

constexpr std::string_view kProfileHead =
    "[CONFIG]\r\nNUMPORTA=0\r\nPATH=DEFAULT\r\n[Config]\r\nModoEscrita=1\r\n"
    "[TORVI]\r\nINICIODIA=0\r\nTOTSUPR=00000000000000\r\nDATARED=000000\r\n"
    "[CHEQUE]\r\nMOEDASING=Real\r\nMOEDAPLU=Reais\r\n[PORTAS]\r\n";

// The printer's clock in these tests: set, it runs on from a morning, so
// that no day's test meets a midnight whatever the host's time.
constexpr const char* kThisMorning = "2024-03-15 09:00";
constexpr const char* kNextMorning = "2024-03-16 09:00";

// A run of a program that ends on its own may take this long at most.
constexpr std::chrono::seconds kRunTimeout{120};

class TamiroAgainstEmulator : public ::testing::Test {
 protected:
  // One tamiro run for `command`; returns Status.txt.
  std::string pos(std::string_view command) {
    dir.write("TamiRO.cmd", "\x1b\xfb" + std::string(command) + "\x1b");
    testing::ProcessResult run = testing::run_program(TAMIRO_BINARY, {}, dir.path(), kRunTimeout);
    log(run);
    EXPECT_EQ(run.exit_code, 1) << "the command file was read: " << command;
    return dir.read("Status.txt");
  }
  // Appends what a run printed to programs.log.
  void log(const testing::ProcessResult& run) const {
    std::ofstream(dir.path() / "programs.log", std::ios::binary | std::ios::app) << run.console;
  }
  std::string emu(const std::vector<std::string>& arguments) {
    testing::ProcessResult run =
        testing::run_program(kTorviEmu, arguments, dir.path(), kRunTimeout);
    log(run);
    EXPECT_EQ(run.exit_code, 0);
    return dir.read("programs.log");
  }
  bool profile_has(std::string_view text) const {
    return dir.read("TAMIRO.INI").find(text) != std::string::npos;
  }

  testing::TempDir dir;
};

// The session with torvi-emu serving ./ttyTORVI in the test's directory,
// paced like a 9600-baud line unless the test says otherwise (a whole day
// on the paced line takes ten seconds; the benchmark measures the pacing).
class TamiroAgainstTorviEmu : public TamiroAgainstEmulator {
 protected:
  virtual std::vector<std::string> pacing() const { return {}; }
  void SetUp() override {
    dir.write("TAMIRO.INI", std::string(kProfileHead) + "COM1=./ttyTORVI\r\n");
    emu({"clock", "set", kThisMorning});
    std::vector<std::string> arguments = {"serve", "--link", "./ttyTORVI", "--quiet"};
    for (const std::string& a : pacing()) arguments.push_back(a);
    server = testing::BackgroundProcess(kTorviEmu, arguments, dir.path(), dir.path() / "serve.log");
    ASSERT_TRUE(testing::eventually([this] { return dir.exists("ttyTORVI"); }))
        << dir.read("serve.log");
  }
  void TearDown() override {
    if (server.running()) {
      EXPECT_EQ(server.stop(), 0) << dir.read("serve.log");
      struct stat st {};
      EXPECT_NE(lstat((dir.path() / "ttyTORVI").c_str(), &st), 0) << "the link is removed";
    }
  }
  testing::BackgroundProcess server;
};

class TamiroAgainstUnpacedTorviEmu : public TamiroAgainstTorviEmu {
 protected:
  std::vector<std::string> pacing() const override { return {"--no-pacing", "--line-ms", "0"}; }
};

TEST_F(TamiroAgainstUnpacedTorviEmu, ADayFromStartToZReduction) {
  // The first run starts the day (the profile says it has not been), then
  // answers its own command.
  EXPECT_EQ(pos("19|"), "006000000");
  EXPECT_TRUE(profile_has("INICIODIA=1"));

  EXPECT_EQ(pos("00|"), "006000000");
  EXPECT_EQ(pos("09|7891234567895|ARROZ TIPO 1                 |01|0002|00000150|0000|"),
            "006000000");
  EXPECT_EQ(pos("09|7891234567896|FEIJAO PRETO                 |FF|0001000|00000890|00000090|"),
            "006000000");
  EXPECT_EQ(pos("19|"), "006002000") << "a coupon is open";
  EXPECT_EQ(pos("72|01|00000000002000|"), "006000000");
  EXPECT_EQ(pos("34|OBRIGADO|"), "006000000");
  EXPECT_EQ(pos("30|"), "006000000");
  EXPECT_EQ(dir.read("Retorno.txt"), "000001");

  EXPECT_EQ(pos("06|"), "006000000") << "X reading";
  EXPECT_EQ(pos("05|"), "006000000") << "Z reduction";
  EXPECT_TRUE(dir.exists("DadRedu.txx"));
  EXPECT_TRUE(profile_has("INICIODIA=0"));
  EXPECT_EQ(dir.read("DadRedu.txx").substr(424, 18), "000000000000001190")
      << "the grand total counts the gross sales: 3,00 + 8,90";

  // On the reduction's date the printer starts no new day: the coupon is
  // refused and the profile still asks for the start of day.
  EXPECT_EQ(pos("00|"), "006000001");
  EXPECT_TRUE(profile_has("INICIODIA=0"));
  // On the next date the next run starts the new day first.
  emu({"clock", "set", kNextMorning});
  EXPECT_EQ(pos("00|"), "006000000");
  EXPECT_TRUE(profile_has("INICIODIA=1"));

  std::string roll = dir.read("torvi-paper.txt");
  for (std::string_view printed : {"INICIO DO DIA", "CUPOM FISCAL", "FEIJAO PRETO", "LEITURA X",
                                   "REDUCAO Z", "SEM VALOR FISCAL"}) {
    EXPECT_NE(roll.find(printed), std::string::npos) << printed;
  }
  std::string state = emu({"state"});
  EXPECT_NE(state.find("CRZ 0001"), std::string::npos) << state;
  EXPECT_NE(state.find("1 reductions"), std::string::npos) << state;
}

TEST_F(TamiroAgainstTorviEmu, InjectedFaultsReachTheApplication) {
  EXPECT_EQ(pos("19|"), "006000000");
  emu({"fault", "nak"});
  EXPECT_EQ(pos("00|"), "021") << "the printer refused the frame";
  emu({"fault", "noise", "16"});
  EXPECT_EQ(pos("00|"), "006000000") << "noise before the reply is dropped";
  emu({"fault", "error", "41"});
  EXPECT_EQ(pos("09|7891234567895|ARROZ TIPO 1                 |01|0001|00000150|0000|"),
            "006000001");
  emu({"fault", "paper-out"});
  EXPECT_EQ(pos("09|7891234567895|ARROZ TIPO 1                 |01|0001|00000150|0000|"),
            "006128001");
  EXPECT_EQ(pos("19|"), "006130000") << "end of paper and a coupon open";
  emu({"fault", "paper-ok"});
  EXPECT_EQ(pos("09|7891234567895|ARROZ TIPO 1                 |01|0001|00000150|0000|"),
            "006000000");
  // No CTS on a pseudo-terminal: a busy printer answers late, within the
  // reply reader's time-out, and the item is sold.
  emu({"fault", "busy", "1"});
  EXPECT_EQ(pos("09|7891234567895|ARROZ TIPO 1                 |01|0001|00000150|0000|"),
            "006000000");
  EXPECT_NE(emu({"state"}).find("selling: 2 items"), std::string::npos) << emu({"state"});
}

// A noise byte before a real reply on a line without CTS: the run it hit
// takes it as the design's reader does (an ETX before any reply:
// "000000000"; a 0x15: "021"), and the reply it came before, still on its
// way as the next run sends, is never the next run's answer. The next
// run's trace names it as that frame's late reply.
TEST_F(TamiroAgainstTorviEmu, AfterANoiseByteOnlyTheRunItHitGoesWithoutItsReply) {
  EXPECT_EQ(pos("19|"), "006000000");
  std::string profile = dir.read("TAMIRO.INI");
  profile.insert(profile.find("PATH="), "LOG=trace.log\r\n");
  dir.write("TAMIRO.INI", profile);
  const struct {
    const char* noise;
    const char* status;
  } cases[] = {{"03", "000000000"}, {"15", "021"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.noise);
    emu({"fault", "noise", "--hex", c.noise});
    EXPECT_EQ(pos("06|"), c.status) << "the run the noise hit";
    EXPECT_EQ(pos("06|"), "006000000") << "the next run reads its own reply";
    EXPECT_EQ(pos("06|"), "006000000");
  }
  const std::string trace = dir.read("trace.log");
  EXPECT_NE(trace.find("NAK (021), which was not the printer's: the printer took the frame"),
            std::string::npos)
      << trace;
  const std::string roll = dir.read("torvi-paper.txt");
  std::size_t readings = 0;
  for (std::size_t at = roll.find("LEITURA X"); at != std::string::npos;
       at = roll.find("LEITURA X", at + 1)) {
    ++readings;
  }
  EXPECT_EQ(readings, 6u) << "each run's X reading printed once";
}

class TamiroAgainstBuiltinEmulator : public TamiroAgainstEmulator {
 protected:
  void SetUp() override {
    dir.write("TAMIRO.INI", std::string(kProfileHead) + "COM1=EMULADOR\r\n");
    emu({"clock", "set", kThisMorning});
  }
};

TEST_F(TamiroAgainstBuiltinEmulator, ASaleOnTheEmulatorBuiltIn) {
  EXPECT_EQ(pos("00|"), "006000000");
  EXPECT_TRUE(profile_has("INICIODIA=1"));
  EXPECT_EQ(pos("09|7891234567895|ARROZ TIPO 1                 |01|0002|00000150|1000|"),
            "006000000")
      << "10% off the item";
  EXPECT_EQ(pos("32|a|00000000000010|"), "006000000");
  EXPECT_EQ(pos("72|02|00000000000500|"), "006000000");
  EXPECT_EQ(pos("34|VOLTE SEMPRE|"), "006000000");
  EXPECT_EQ(pos("26|"), "006000000") << "tax rates query";
  EXPECT_EQ(dir.read("Retorno.txt").substr(0, 22), "0518001200070025000500");
  EXPECT_TRUE(dir.exists("torvi-emu.db"));
  std::string roll = dir.read("torvi-paper.txt");
  EXPECT_NE(roll.find("VOLTE SEMPRE"), std::string::npos) << roll;
  EXPECT_NE(roll.find("CHEQUE"), std::string::npos);
  const std::string state = emu({"state"});
  EXPECT_NE(state.find("COO 000001"), std::string::npos) << state;
}

// serve --web: the live view beside the pseudo-terminal shows each frame
// and reply as it goes, and the coupon as tamiro builds it.
class TamiroAgainstTorviEmuWithView : public TamiroAgainstUnpacedTorviEmu {
 protected:
  std::vector<std::string> pacing() const override {
    std::vector<std::string> a = TamiroAgainstUnpacedTorviEmu::pacing();
    a.insert(a.end(), {"--web", "127.0.0.1:0"});
    return a;
  }
  // The view's port, from the line serve writes when it starts.
  int view_port() {
    const std::string kSaid = "live view on http://127.0.0.1:";
    int port = -1;
    testing::eventually([&] {
      std::string said = dir.read("serve.log");
      auto at = said.find(kSaid);
      if (at != std::string::npos && said.find('\n', at) != std::string::npos) {
        port = std::stoi(said.substr(at + kSaid.size()));
      }
      return port != -1;
    });
    return port;
  }
};

TEST_F(TamiroAgainstTorviEmuWithView, ThePageSeesTheFramesAndTheCoupon) {
  int port = view_port();
  ASSERT_GT(port, 0) << dir.read("serve.log");
  testing::Connection page(port);
  ASSERT_TRUE(
      page.send("GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n"));
  ASSERT_TRUE(page.read_until("event: state", std::chrono::milliseconds(3000)));
  EXPECT_EQ(pos("00|"), "006000000");
  EXPECT_EQ(pos("09|7891234567895|ARROZ TIPO 1                 |01|0002|00000150|0000|"),
            "006000000");
  // The state lists the item's frame (from the printer's store) and the
  // open coupon's item.
  EXPECT_TRUE(page.read_until("\"exchanges\":[", std::chrono::milliseconds(5000)));
  EXPECT_TRUE(page.read_until("147891234567895ARROZ TIPO 1", std::chrono::milliseconds(5000)))
      << "the item's frame is listed";
  EXPECT_NE(page.received().find("\"description\":\"ARROZ TIPO 1\""), std::string::npos);
  // The roll's event may come before or after the state's: look for the
  // printed line (code, then description) in all that came.
  const std::string printed = "7891234567895 ARROZ TIPO 1";
  EXPECT_TRUE(page.received().find(printed) != std::string::npos ||
              page.read_until(printed, std::chrono::milliseconds(5000)))
      << "on the roll";
  EXPECT_EQ(dir.read("serve.log").find("torvi-emu frame"), std::string::npos)
      << "--quiet logs no frames";
}

}  // namespace
}  // namespace tamiro
