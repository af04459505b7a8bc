// What a new user gets wrong first, as the tamiro binary says it on the
// console: a missing profile, a command file not where PATH says, a
// start-up key written with blanks around its "=", a [PORTAS] device name
// longer than the profile reader's pieces. (A
// printer that never answers is in tests/front/trace_test.cc: the console
// stays as it was, the trace names the exchange.)
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/tamiro_process.h"
#include "tests/support/temp_dir.h"

namespace tamiro::testing {
namespace {

constexpr std::string_view kCommand =
    "\x1b\xfb"
    "19|"
    "\x1b";
constexpr std::string_view kPortProblem = "Erro na porta serial ";

class FirstRunTest : public ::testing::Test {
 protected:
  TamiroResult run() {
    dir.write("TamiRO.cmd", kCommand);
    TamiroResult result = run_tamiro(dir.path());
    EXPECT_FALSE(result.timed_out) << result.console;
    return result;
  }
  TempDir dir;
};

TEST_F(FirstRunTest, AMissingProfileIsTheOneReasonGiven) {
  TamiroResult result = run();
  // The start of day runs (no INICIODIA) and its status cannot be written
  // in "-4\": the fixed text stays, with the missing profile as its reason.
  // Neither the port -4 nor the "-4" directory is said.
  EXPECT_EQ(result.console,
            "Erro ao criar o arquivo status.txt. Pressione qualquer tecla.\n"
            "Arquivo de configura\x87\xC6o TAMIRO.INI n\xC6o encontrado:\n" +
                (dir.path() / "TAMIRO.INI").string() + ": No such file or directory\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_FALSE(dir.exists("Status.txt"));
}

TEST_F(FirstRunTest, AMissingProfileIsSaidAlsoWhenTheStatusCouldBeWritten) {
  // A directory "-4" holds the files the missing profile points to: the
  // run goes on as it always has, and the profile is still named once.
  std::filesystem::create_directory(dir.path() / "-4");
  TamiroResult result = run();
  EXPECT_EQ(result.console, "Arquivo de configura\x87\xC6o TAMIRO.INI n\xC6o encontrado:\n" +
                                (dir.path() / "TAMIRO.INI").string() +
                                ": No such file or directory\n");
  EXPECT_EQ(dir.read("-4/Status.txt"), "006016001");
  EXPECT_EQ(result.exit_code, 0);
}

TEST_F(FirstRunTest, ACommandFileNotAtPathIsSaidOnEveryRun) {
  dir.write("TAMIRO.INI",
            "[CONFIG]\r\nNUMPORTA=0\r\nPATH=pdv/caixa1\r\nModoEscrita=1\r\n[TORVI]\r\n"
            "INICIODIA=0\r\nTOTSUPR=00000000000000\r\nDATARED=000000\r\n[PORTAS]\r\n"
            "COM1=EMULADOR\r\n");
  const std::string line = "Arquivo de comando n\xC6o aberto, nenhum comando executado: " +
                           (dir.path() / "PDV/CAIXA1/TamiRO.cmd").string() +
                           ": No such file or directory ([CONFIG] PATH=pdv/caixa1)\n";
  // The first run also starts the day, whose status cannot be written there.
  TamiroResult first = run();
  EXPECT_TRUE(first.console.ends_with(line)) << first.console;
  EXPECT_EQ(first.exit_code, 0);
  TamiroResult second = run();
  EXPECT_EQ(second.console, line);
  EXPECT_EQ(second.exit_code, 0);
}

TEST_F(FirstRunTest, AMissingPathKeyIsSaidAsSuch) {
  dir.write("TAMIRO.INI",
            "[CONFIG]\r\nNUMPORTA=0\r\nModoEscrita=1\r\n[TORVI]\r\nINICIODIA=1\r\n[PORTAS]\r\n"
            "COM1=EMULADOR\r\n");
  TamiroResult result = run();
  EXPECT_EQ(result.console, "Arquivo de comando n\xC6o aberto, nenhum comando executado: " +
                                (dir.path() / "-3/TamiRO.cmd").string() +
                                ": No such file or directory ([CONFIG] PATH n\xC6o est\xA0 em "
                                "TAMIRO.INI)\n");
  EXPECT_EQ(result.exit_code, 0);
}

TEST_F(FirstRunTest, BlanksAroundTheEqualsSignGetTheHintBesideThePortMessage) {
  dir.write("TAMIRO.INI",
            "[CONFIG]\r\nNUMPORTA = 0\r\nPATH=DEFAULT\r\nModoEscrita=1\r\n[TORVI]\r\n"
            "INICIODIA=1\r\n[PORTAS]\r\nCOM1=EMULADOR\r\n");
  TamiroResult result = run();
  EXPECT_EQ(result.console,
            "A chave NUMPORTA de TAMIRO.INI tem espa\x87os antes do \"=\": as chaves do perfil "
            "n\xC6o levam espa\x87os (escreva NUMPORTA=0)\n"
            "Erro na porta serial porta -3 inexistente: NUMPORTA deve ser de 0 a 3\n");
  EXPECT_EQ(dir.read("Status.txt"), "006016001");
  EXPECT_EQ(result.exit_code, 1);
}

TEST_F(FirstRunTest, ALongPortasValueIsReadWhole) {
  // Stable names under /dev/serial/by-id/ run to 84 characters and more.
  const std::string device =
      (dir.path() / ("usb-FTDI_FT232R_USB_UART_A" + std::string(90, '9') + "-if00-port0")).string();
  ASSERT_GT(device.size(), 120u);
  dir.write("TAMIRO.INI",
            "[CONFIG]\r\nNUMPORTA=0\r\nPATH=DEFAULT\r\nModoEscrita=1\r\n[TORVI]\r\n"
            "INICIODIA=1\r\n[PORTAS]\r\nCOM1=" +
                device + "\r\n");
  TamiroResult result = run();
  EXPECT_EQ(result.console,
            std::string(kPortProblem) + "COM1 (" + device + "): No such file or directory\n");
  EXPECT_EQ(dir.read("Status.txt"), "006016001");
}

}  // namespace
}  // namespace tamiro::testing
