// tools/demo-sale.sh as an integrator runs it: in a temporary directory of
// its own, or in a given folder with that folder's TAMIRO.INI when its port
// is the built-in emulator, never on a real port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/tamiro_process.h"
#include "tests/support/temp_dir.h"

namespace tamiro::testing {
namespace {

// Each test lays out a temporary folder, starts the demo script through demo() and judges it by
// exit code, console text and the files left behind. profile() builds the TAMIRO.INI whose port
// line decides whether the script sells or refuses. A successful sale is recognised by six good
// status lines on the console, counted with count(). The refusal cases expect exit code 2, the
// reason in words and no exchange files.
const std::string kScript = std::string(TAMIRO_SOURCE_DIR) + "/tools/demo-sale.sh";

// Runs the script in `where`, its temporary directories made there too.
ProcessResult demo(const std::vector<std::string>& arguments, const TempDir& where) {
  // env reads the leading NAME=value word as a setting for the child alone, so the test process
  // keeps its own TMPDIR.
  std::vector<std::string> words = {"TMPDIR=" + where.path().string(), "bash", kScript};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // The binary goes after the caller's options; with no options it is the script's sole argument.
  words.push_back(TAMIRO_BINARY);
  return run_program("/usr/bin/env", words, where.path(), std::chrono::seconds(60));
}

std::size_t count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  // The search resumes one character past each match, so overlapping matches count too: "aa" is
  // found twice in "aaa".
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++n;
  return n;
}

std::string profile(std::string_view port_line, std::string_view path = "DEFAULT") {
  // NUMPORTA=1 selects COM2, so COM1's real device must not matter. The remark after the 1 makes
  // the script cope with a comment behind a value.
  return "[CONFIG]\r\nNUMPORTA=1 ; the second port\r\nPATH=" + std::string(path) +
         "\r\nModoEscrita=1\r\n[PORTAS]\r\nCOM1=/dev/ttyS0\r\n" + std::string(port_line) +
         "\r\n[TORVI]\r\nINICIODIA=0\r\nTOTSUPR=00000000000000\r\nDATARED=000000\r\n";
}

TEST(DemoSaleTest, WithoutAFolderItSellsInATemporaryDirectory) {
  TempDir caller;
  ProcessResult result = demo({}, caller);
  EXPECT_EQ(result.exit_code, 0) << result.console;
  EXPECT_EQ(count(result.console, "Status.txt: 006000000\n"), 6u) << result.console;
  EXPECT_NE(result.console.find("EMULADOR TORVI - SEM VALOR FISCAL"), std::string::npos);
  // The caller's folder is only the parent: the profile must not land beside the caller's own
  // files.
  EXPECT_FALSE(caller.exists("TAMIRO.INI"));
  EXPECT_NE(result.console.find("Working directory: " + caller.path().string() + "/tamiro-demo."),
            std::string::npos)
      << result.console;
}

TEST(DemoSaleTest, AFolderWhosePortIsTheEmulatorRehearsesWithItsOwnProfile) {
  TempDir folder;
  folder.write("TAMIRO.INI", profile("COM2=emulador"));
  ProcessResult result = demo({"--folder", folder.path().string()}, folder);
  EXPECT_EQ(result.exit_code, 0) << result.console;
  EXPECT_EQ(count(result.console, "Status.txt: 006000000\n"), 6u) << result.console;
  // The folder's own profile took the start of the day.
  EXPECT_NE(folder.read("TAMIRO.INI").find("INICIODIA=1\r\n"), std::string::npos);
  EXPECT_TRUE(folder.exists("torvi-emu.db"));

  // A second rehearsal shows only its own coupon of the roll, as the first.
  ProcessResult again = demo({"--folder", folder.path().string()}, folder);
  EXPECT_EQ(count(again.console, "Status.txt: 006000000\n"), 6u) << again.console;
  // Compared with the first run, not a fixed number: printing the whole roll would show the
  // earlier coupon's closing line again and raise the count.
  EXPECT_EQ(count(again.console, "OBRIGADO PELA PREFERENCIA"),
            count(result.console, "OBRIGADO PELA PREFERENCIA"))
      << again.console;
}

TEST(DemoSaleTest, TheExchangeFilesGoWherePathSays) {
  TempDir folder;
  folder.write("TAMIRO.INI", profile("COM2=EMULADOR", "pdv"));
  std::filesystem::create_directory(folder.path() / "pdv");
  ProcessResult result = demo({"--folder", folder.path().string()}, folder);
  EXPECT_EQ(count(result.console, "Status.txt: 006000000\n"), 6u) << result.console;
  EXPECT_TRUE(folder.exists("pdv/Status.txt"));
  // Together with the line above, this rules out a status written in both places.
  EXPECT_FALSE(folder.exists("Status.txt"));
}

TEST(DemoSaleTest, ARealPortOrAFolderWithoutAProfileIsRefused) {
  // In the second case COM3 is the emulator but NUMPORTA=1 still picks COM2, which has no line, so
  // an emulator on another port does not help.
  const struct {
    const char* name;
    std::string profile;  // empty: no TAMIRO.INI
    std::string said;
  } cases[] = {
      {"a device", profile("COM2=/dev/ttyUSB0"), "the port COM2 is \"/dev/ttyUSB0\", not EMULADOR"},
      {"the port's default device", profile("COM3=EMULADOR"),
       "the port COM2 is \"its default device\", not EMULADOR"},
      {"no port number", "[CONFIG]\r\nPATH=DEFAULT\r\n[PORTAS]\r\nCOM1=EMULADOR\r\n",
       "[CONFIG] NUMPORTA is \"\", not 0 to 3"},
      {"no profile", "", "TAMIRO.INI not found"},
  };
  for (const auto& c : cases) {
    TempDir folder;
    if (!c.profile.empty()) folder.write("TAMIRO.INI", c.profile);
    ProcessResult result = demo({"--folder", folder.path().string()}, folder);
    EXPECT_EQ(result.exit_code, 2) << c.name;
    EXPECT_NE(result.console.find(c.said), std::string::npos) << c.name << ": " << result.console;
    // With no command file left either, the refusal came before any command was prepared.
    EXPECT_FALSE(folder.exists("TamiRO.cmd")) << c.name;
    EXPECT_FALSE(folder.exists("Status.txt")) << c.name;
  }
}

}  // namespace
}  // namespace tamiro::testing
