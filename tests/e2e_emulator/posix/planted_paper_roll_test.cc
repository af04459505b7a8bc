// The tamiro binary on the built-in emulator ([PORTAS] COM1=EMULADOR) with
// a FIFO, a symbolic link or a hard link named torvi-paper.txt in its
// working folder: the run ends at once (a FIFO is not waited on, so the
// emulator's lock is not held), the POS reads the printer's mechanism
// error for the command that prints, the console says why, nothing is
// written where a link points; with a plain roll again the same command is
// carried out.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/support/tamiro_process.h"
#include "tests/support/temp_dir.h"

namespace tamiro {
namespace {

constexpr std::string_view kProfile =
    "[CONFIG]\r\nNUMPORTA=0\r\nPATH=DEFAULT\r\n[Config]\r\nModoEscrita=1\r\n"
    "[TORVI]\r\nINICIODIA=0\r\nTOTSUPR=00000000000000\r\nDATARED=000000\r\n"
    "[CHEQUE]\r\nMOEDASING=Real\r\nMOEDAPLU=Reais\r\n[PORTAS]\r\nCOM1=EMULADOR\r\n";

constexpr std::chrono::seconds kRunTimeout{60};

enum class Plant { kFifo, kSymlink, kHardLink };

class PlantedPaperRoll : public ::testing::TestWithParam<Plant> {
 protected:
  void SetUp() override { dir.write("TAMIRO.INI", kProfile); }

  testing::ProcessResult pos(std::string_view command) {
    dir.write("TamiRO.cmd", "\x1b\xfb" + std::string(command) + "\x1b");
    return testing::run_program(TAMIRO_BINARY, {}, dir.path(), kRunTimeout);
  }

  testing::TempDir dir;
};

TEST_P(PlantedPaperRoll, IsAPrinterFaultThePosSees) {
  const std::filesystem::path roll = dir.path() / "torvi-paper.txt";
  dir.write("victim", "precious\n");
  switch (GetParam()) {
    case Plant::kFifo:
      ASSERT_EQ(::mkfifo(roll.c_str(), 0600), 0);
      break;
    case Plant::kSymlink:
      std::filesystem::create_symlink(dir.path() / "victim", roll);
      break;
    case Plant::kHardLink:
      std::filesystem::create_hard_link(dir.path() / "victim", roll);
      break;
  }
  testing::ProcessResult refused = pos("06|");
  ASSERT_FALSE(refused.timed_out) << "the run waited on the roll";
  EXPECT_EQ(dir.read("Status.txt"), "006016001") << "the X reading prints: the mechanism error";
  EXPECT_NE(refused.console.find("Erro na impressora do emulador"), std::string::npos)
      << refused.console;
  EXPECT_NE(refused.console.find("torvi-paper.txt"), std::string::npos) << refused.console;
  EXPECT_EQ(dir.read("victim"), "precious\n");

  std::filesystem::remove(roll);
  testing::ProcessResult carried_out = pos("06|");
  ASSERT_FALSE(carried_out.timed_out);
  EXPECT_EQ(dir.read("Status.txt"), "006000000") << carried_out.console;
  EXPECT_FALSE(dir.read("torvi-paper.txt").empty());
}

INSTANTIATE_TEST_SUITE_P(EachPlant, PlantedPaperRoll,
                         ::testing::Values(Plant::kFifo, Plant::kSymlink, Plant::kHardLink),
                         [](const ::testing::TestParamInfo<Plant>& info) {
                           switch (info.param) {
                             case Plant::kFifo:
                               return "Fifo";
                             case Plant::kSymlink:
                               return "SymbolicLink";
                             case Plant::kHardLink:
                               return "HardLink";
                           }
                           return "";
                         });

}  // namespace
}  // namespace tamiro
