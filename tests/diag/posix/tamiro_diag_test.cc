// tamiro-diag as a till runs it: the binary in a directory with its
// TAMIRO.INI, against a printer on a pseudo-terminal (which has no modem
// lines) and against the built-in emulator with its faults (which has CTS:
// the only way to see CTS held low here). And in this process, on the host
// machine, a port held by another run and a device the user may not open.
// Every case checks that nothing was written beside the profile.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "diag/line_check.h"
#include "diag/watched_line.h"
#include "platform/host/host_pc.h"
#include "platform/host/host_serial_device.h"
#include "tests/support/posix/pty_peer.h"
#include "tests/support/tamiro_process.h"
#include "tests/support/temp_dir.h"
#include "wire/protocol.h"

namespace tamiro::testing {
namespace {

constexpr std::string_view kStatusData = "0\\1\\0\\0\\0\\1\\000001\\000\\00000000000000";

std::string profile_for(std::string_view device, int mode) {
  return "[CONFIG]\r\nNUMPORTA=0\r\nPATH=DEFAULT\r\nModoEscrita=" + std::to_string(mode) +
         "\r\n[PORTAS]\r\nCOM1=" + std::string(device) +
         "\r\n[TORVI]\r\nINICIODIA=0\r\nTOTSUPR=00000000000000\r\nDATARED=000000\r\n";
}

ProcessResult run_diag(const TempDir& dir, const std::vector<std::string>& arguments = {}) {
  return run_program(TAMIRO_DIAG_BINARY, arguments, dir.path(), std::chrono::seconds(60));
}

// The files of the directory, the profile and the emulator's own aside.
std::vector<std::string> written_files(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name == "TAMIRO.INI" || name == ".state" || name.rfind("torvi-", 0) == 0) continue;
    names.push_back(name);
  }
  return names;
}

class TamiroDiagOnAPtyTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.ok()) << peer.error();
    dir.write("TAMIRO.INI", profile_for(peer.slave_path(), GetParam()));
  }
  TempDir dir;
  PtyPeer peer;
};

TEST_P(TamiroDiagOnAPtyTest, AWorkingLineIsOk) {
  for (int i = 0; i < 3; ++i) peer.answer_data(kStatusData);
  const ProcessResult result = run_diag(dir);
  EXPECT_EQ(result.exit_code, 0) << result.console;
  EXPECT_NE(result.console.find("Veredito:     linha OK\n"), std::string::npos) << result.console;
  EXPECT_NE(result.console.find("Linhas:       a linha n\xC6o tem linhas de modem"),
            std::string::npos)
      << result.console;
  EXPECT_NE(result.console.find("Pedido 3/3:"), std::string::npos) << result.console;
  EXPECT_EQ(peer.texts(), (std::vector<std::string>{"25", "25", "25"}));
  EXPECT_EQ(written_files(dir), std::vector<std::string>{});
  EXPECT_EQ(dir.read("TAMIRO.INI"), profile_for(peer.slave_path(), GetParam()));
}

TEST_P(TamiroDiagOnAPtyTest, AWrongSumFailsTheLine) {
  std::string damaged = protocol::build_reply("000000" + std::string(kStatusData));
  damaged[10] ^= 0x04;
  peer.answer_raw(damaged);
  const ProcessResult result = run_diag(dir, {"-n", "1"});
  EXPECT_EQ(result.exit_code, 1) << result.console;
  EXPECT_NE(result.console.find("Veredito:     soma errada: ru\xA1"
                                "do ou velocidade errada\n"),
            std::string::npos)
      << result.console;
  EXPECT_EQ(peer.texts(), std::vector<std::string>{"25"});
  EXPECT_EQ(written_files(dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Modes, TamiroDiagOnAPtyTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "Bios" : "Uart"; });

// The built-in emulator's line has CTS; its faults give the verdicts a
// pseudo-terminal cannot (its silence costs virtual time only).
struct EmulatorCase {
  const char* name;
  std::vector<std::string> fault;
  int exit_code;
  std::string verdict;
};

void PrintTo(const EmulatorCase& c, std::ostream* os) { *os << c.name; }

class TamiroDiagOnTheEmulatorTest : public ::testing::TestWithParam<EmulatorCase> {};

TEST_P(TamiroDiagOnTheEmulatorTest, GivesTheVerdict) {
  const EmulatorCase& c = GetParam();
  TempDir dir;
  dir.write("TAMIRO.INI", profile_for("EMULADOR", 1));
  if (!c.fault.empty()) {
    std::vector<std::string> arguments{"fault"};
    arguments.insert(arguments.end(), c.fault.begin(), c.fault.end());
    const ProcessResult fault =
        run_program(kTorviEmuBinary, arguments, dir.path(), std::chrono::seconds(20));
    ASSERT_EQ(fault.exit_code, 0) << fault.console;
  }
  const ProcessResult result = run_diag(dir, {"-n", "2"});
  EXPECT_EQ(result.exit_code, c.exit_code) << result.console;
  EXPECT_NE(result.console.find("Veredito:     " + c.verdict + "\n"), std::string::npos)
      << result.console;
  EXPECT_EQ(written_files(dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TamiroDiagOnTheEmulatorTest,
    ::testing::Values(EmulatorCase{"None", {}, 0, "linha OK"},
                      EmulatorCase{
                          "Busy",
                          {"busy", "5"},
                          1,
                          "CTS baixo: impressora desligada, ocupada, ou cabo sem o fio CTS"},
                      EmulatorCase{"NoAnswer", {"no-answer"}, 1, "sem resposta"},
                      EmulatorCase{"Corrupt",
                                   {"corrupt"},
                                   1,
                                   "soma errada: ru\xA1"
                                   "do ou velocidade errada"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TamiroDiagUseTest, AWrongUseExitsWithTwoAndTheUsage) {
  TempDir dir;
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"-n", "0"}, {"-n"}, {"-n", "x"}, {"-n", "101"}, {"/v"}}) {
    const ProcessResult result = run_diag(dir, arguments);
    EXPECT_EQ(result.exit_code, 2) << arguments.back() << ": " << result.console;
    EXPECT_NE(result.console.find("Uso: tamiro-diag [-n N]"), std::string::npos);
  }
  const ProcessResult help = run_diag(dir, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.console.rfind("Uso: tamiro-diag [-n N]\n", 0), 0u) << help.console;
}

// The check on the host machine, in this process (a short wait for a held
// port instead of tamiro's 10 s).
class HostLineCheckTest : public ::testing::Test {
 protected:
  diag::CheckResult check(unsigned lock_wait_ms = 0) {
    HostPcOptions options;
    options.devices[0] = peer.slave_path();
    options.lock_wait_ms = lock_wait_ms;
    HostPc host(dir.path(), options);
    diag::WatchedLine line(host, 0);
    tamiro::Run run(line);
    diag::LineSetup setup;
    setup.numporta = "0";
    setup.modo = "1";
    setup.mode = 1;
    setup.device = peer.slave_path();
    diag::MachineFacts facts;
    facts.has_modem_lines = [&host](int port) { return host.has_modem_lines(port); };
    return diag::check_line(run, line, setup, facts, diag::CheckOptions{},
                            [this](std::string_view text) { said += std::string(text) + "\n"; });
  }
  TempDir dir;
  PtyPeer peer;
  std::string said;
};

TEST_F(HostLineCheckTest, APortHeldByAnotherRunIsSaidAndNotTaken) {
  ASSERT_TRUE(peer.ok()) << peer.error();
  HostSerialDevice holder;  // as a running tamiro holds it
  std::string reason;
  ASSERT_TRUE(holder.open(peer.slave_path(), 0, reason)) << reason;
  const diag::CheckResult result = check(100);
  EXPECT_EQ(result.verdict, diag::Verdict::kPortInUse) << said;
  EXPECT_NE(said.find("em uso por outra execu\x87\xC6o"), std::string::npos) << said;
  EXPECT_TRUE(holder.is_open());
  EXPECT_TRUE(peer.raw().empty());
}

// Root opens every device: the check runs as nobody (its effective user id
// only, given back at the end).
class AsNobody {
 public:
  AsNobody() : active_(::geteuid() == 0 && ::setegid(65534) == 0 && ::seteuid(65534) == 0) {}
  ~AsNobody() {
    if (active_) {
      EXPECT_EQ(::seteuid(0), 0);
      EXPECT_EQ(::setegid(0), 0);
    }
  }

 private:
  bool active_;
};

TEST_F(HostLineCheckTest, ADeviceTheUserMayNotOpenNamesTheGroupOnlyWhereItMayWrite) {
  ASSERT_TRUE(peer.ok()) << peer.error();
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the device to dialout";
  const group* dialout = ::getgrnam("dialout");
  if (dialout == nullptr) GTEST_SKIP() << "no group dialout on this machine";
  ASSERT_EQ(::chown(peer.slave_path().c_str(), 0, dialout->gr_gid), 0);
  for (const mode_t mode : {mode_t{0660}, mode_t{0640}}) {
    ASSERT_EQ(::chmod(peer.slave_path().c_str(), mode), 0);
    said.clear();
    diag::CheckResult result;
    {
      AsNobody nobody;
      result = check();
    }
    EXPECT_EQ(result.verdict, diag::Verdict::kNoPermission) << said;
    EXPECT_NE(said.find("Veredito:     sem permiss\xC6o\n"), std::string::npos) << said;
    // The advice (after "A fazer:"), whatever the port's open said before it.
    const std::size_t advice = said.find("A fazer:");
    ASSERT_NE(advice, std::string::npos) << said;
    const bool names_group = said.find("usermod -aG dialout", advice) != std::string::npos;
    EXPECT_EQ(names_group, mode == 0660) << said;
  }
}

}  // namespace
}  // namespace tamiro::testing
