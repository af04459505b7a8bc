// The common test bench: a fresh temporary directory, a simulated PC whose
// COM1 is wired to a scripted printer, and a fresh Run on it.
//
//   class CouponTest : public tamiro::testing::RunFixture {};
//   TEST_F(CouponTest, OpensACoupon) {
//     printer.answer("00");
//     dispatch("00|");
//     EXPECT_EQ(printer.texts(), std::vector<std::string>{"130"});
//     EXPECT_EQ(status(), "006000000");
//   }
//
// The run starts as the program does after start-up with an empty CPATH,
// COM1 and direct mode (set run.IMODOESCRITA = 0 for the BIOS mode). Files
// are named relative to the temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include "front/dispatcher.h"
#include "front/run.h"
#include "platform/sim/simulated_pc.h"
#include "tests/support/scripted_printer.h"
#include "tests/support/temp_dir.h"

namespace tamiro::testing {

// A profile with every key the program reads or writes. ModoEscrita sits under
// [CONFIG]: the start-up reader finds it there although it asks for [Config].
inline constexpr std::string_view kStandardProfile =
    "[CONFIG]\r\n"
    "NUMPORTA=0\r\n"
    "PATH=DEFAULT\r\n"
    "ModoEscrita=1\r\n"
    "[TORVI]\r\n"
    "INICIODIA=1\r\n"
    "TOTSUPR=00000000000000\r\n"
    "DATARED=000000\r\n"
    "[CHEQUE]\r\n"
    "MOEDASING=Real\r\n"
    "MOEDAPLU=Reais\r\n";

class RunFixture : public ::testing::Test {
 protected:
  RunFixture() : pc(dir.path()), run(pc) {
    pc.attach(0, printer);
    run.IPORTA = 0;
    run.IMODOESCRITA = 1;
  }

  // Puts `text` into BUFRX (cut to fit) and runs the dispatcher once.
  void dispatch(std::string_view text) {
    run.BUFRX.fill('\0');
    std::size_t n = std::min(text.size(), run.BUFRX.size() - 1);
    std::copy_n(text.data(), n, run.BUFRX.data());
    run.ct = static_cast<std::int16_t>(n);
    FORMATATXTORVI(run);
  }

  // Puts a new profile in place, as the next run finds it: the run forgets
  // the copy it read before.
  void write_profile(std::string_view content = kStandardProfile) {
    dir.write("TAMIRO.INI", content);
    run.profile_copies.clear();
  }
  void remove_profile() {
    std::filesystem::remove(dir.path() / "TAMIRO.INI");
    run.profile_copies.clear();
  }
  std::string profile() const { return dir.read("TAMIRO.INI"); }
  std::string status() const { return dir.read("Status.txt"); }
  std::string retorno() const { return dir.read("Retorno.txt"); }

  TempDir dir;
  ScriptedPrinter printer;
  SimulatedPc pc;
  ::tamiro::Run run;
};

}  // namespace tamiro::testing
