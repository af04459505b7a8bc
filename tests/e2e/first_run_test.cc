// What a new user gets wrong first, as the tamiro binary says it on the
// console: a missing profile, a start-up key written with blanks around its
// "=", a [PORTAS] device name longer than the profile reader's pieces. (A
// printer that never answers is in tests/front/trace_test.cc: the console
// stays as it was, the trace names the exchange.)
#include <gtest/gtest.h>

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

TEST_F(FirstRunTest, AMissingProfileIsNamedWithItsFullPathAndTheRunGoesOn) {
  TamiroResult result = run();
  const std::string named = "Arquivo de configura\x87\xC6o TAMIRO.INI n\xC6o encontrado:\n" +
                            (dir.path() / "TAMIRO.INI").string() + ": No such file or directory\n";
  EXPECT_TRUE(result.console.starts_with(named)) << result.console;
  // Then as it always was: the port -4 the missing profile gives, and the
  // command file looked for in the directory "-4\".
  EXPECT_NE(result.console.find("Erro na porta serial porta -4 inexistente: NUMPORTA deve ser de 0 "
                                "a 3\n"),
            std::string::npos)
      << result.console;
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
