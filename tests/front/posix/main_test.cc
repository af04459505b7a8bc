// The tamiro binary run as a process in a temporary directory, its standard
// output a pipe (so console texts come out as their code page 850 bytes) and
// its standard input /dev/null (so a wait for a key returns at once).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/tamiro_process.h"
#include "tests/support/temp_dir.h"

namespace tamiro {
namespace {

struct Outcome {
  int exit_status = -1;
  std::string output;
};

Outcome run_tamiro(const std::filesystem::path& directory, std::vector<std::string> arguments) {
  testing::TamiroResult result =
      testing::run_tamiro(directory, std::chrono::seconds(20), arguments);
  return {result.exit_code, result.console};
}

// Runs on the built-in emulator only: no device of the machine is opened.
constexpr std::string_view kEmulatorProfile =
    "[CONFIG]\r\nNUMPORTA=0\r\nPATH=DEFAULT\r\nModoEscrita=1\r\n"
    "[TORVI]\r\nINICIODIA=1\r\n[PORTAS]\r\nCOM1=Emulador\r\n";

TEST(TamiroProgram, PrintsTheVersionAndTheArgumentErrorsAsCp850Bytes) {
  testing::TempDir dir;
  const std::string version =
      std::string("\nTamiro.exe para impressoras torvi - vers\x84") + "o 1.03\n";
  Outcome v = run_tamiro(dir.path(), {"/v"});
  EXPECT_EQ(v.exit_status, 0);
  EXPECT_EQ(v.output, version);
  EXPECT_EQ(run_tamiro(dir.path(), {"/V"}).output, version);
  Outcome bad = run_tamiro(dir.path(), {"-v"});
  EXPECT_EQ(bad.exit_status, 0);
  EXPECT_EQ(bad.output, std::string("Par\x83") + "metro inv\xA0" + "lido\n");
  Outcome many = run_tamiro(dir.path(), {"/v", "/v"});
  EXPECT_EQ(many.exit_status, 0);
  EXPECT_EQ(many.output, std::string("Excesso de par\x83") + "metros\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(TamiroProgram, WithoutACommandFileExitsWithZero) {
  testing::TempDir dir;
  dir.write("TAMIRO.INI", kEmulatorProfile);
  Outcome outcome = run_tamiro(dir.path(), {});
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_FALSE(dir.exists("Status.txt"));
}

TEST(TamiroProgram, CarriesOutACommandAndExitsWithOne) {
  testing::TempDir dir;
  dir.write("TAMIRO.INI", kEmulatorProfile);
  dir.write("TamiRO.cmd",
            "\x1b\xfb"
            "01|\x1b");
  Outcome outcome = run_tamiro(dir.path(), {});
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(dir.read("Status.txt"), "006000001");
}

TEST(TamiroProgram, TalksToTheBuiltInEmulator) {
  testing::TempDir dir;
  dir.write("TAMIRO.INI", kEmulatorProfile);
  dir.write("TamiRO.cmd",
            "\x1b\xfb"
            "06|\x1b");
  Outcome outcome = run_tamiro(dir.path(), {});
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_EQ(dir.read("Status.txt"), "006000000");
}

}  // namespace
}  // namespace tamiro
