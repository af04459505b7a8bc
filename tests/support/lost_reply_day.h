// A fiscal day whose Z reduction loses its reply to a line fault, run with
// the real binaries: tamiro against the built-in emulator ([PORTAS]
// COM1=EMULADOR) or against torvi-emu serving a pseudo-terminal, the fault
// injected with torvi-emu's own fault command. Shared by the end-to-end
// tests (the quick faults) and the kill binary (the faults that wait out
// the reply reader's 40 s on a real line).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/eventually.h"
#include "tests/support/tamiro_process.h"
#include "tests/support/temp_dir.h"

namespace tamiro::testing {

class LostReplyDay {
 public:
  // The frames the Z's run sends before its reduction: the queries that
  // gather the day's record.
  static constexpr int kFramesBeforeTheReduction = 10;

  explicit LostReplyDay(bool pty) : pty_(pty) {
    dir.write("TAMIRO.INI",
              "[CONFIG]\r\nNUMPORTA=0\r\nPATH=DEFAULT\r\n[Config]\r\nModoEscrita=1\r\n"
              "[TORVI]\r\nINICIODIA=0\r\nTOTSUPR=00000000000000\r\nDATARED=000000\r\n"
              "[PORTAS]\r\nCOM1=" +
                  std::string(pty ? "./ttyTORVI" : "EMULADOR") + "\r\n");
    emu({"clock", "set", "2024-03-15 09:00"});
    if (pty) {
      server_ = BackgroundProcess(
          kTorviEmuBinary,
          {"serve", "--link", "./ttyTORVI", "--quiet", "--no-pacing", "--line-ms", "0"}, dir.path(),
          dir.path() / "serve.log");
      EXPECT_TRUE(eventually([this] { return dir.exists("ttyTORVI"); })) << dir.read("serve.log");
    }
  }
  ~LostReplyDay() {
    if (pty_) server_.stop();
  }

  // One tamiro run for `command`; returns Status.txt.
  std::string pos(std::string_view command) {
    dir.write("TamiRO.cmd", "\x1b\xfb" + std::string(command) + "\x1b");
    ProcessResult run = run_program(TAMIRO_BINARY, {}, dir.path(), std::chrono::seconds(300));
    last_console = run.console;
    log(run);
    EXPECT_EQ(run.exit_code, 1) << command;
    return dir.read("Status.txt");
  }
  std::string emu(const std::vector<std::string>& arguments) {
    ProcessResult run =
        run_program(kTorviEmuBinary, arguments, dir.path(), std::chrono::seconds(60));
    log(run);
    EXPECT_EQ(run.exit_code, 0);
    return run.console;
  }
  std::string key(std::string_view name) const {
    const std::string profile = dir.read("TAMIRO.INI");
    const std::string prefix = "\n" + std::string(name) + "=";
    const auto at = profile.find(prefix);
    if (at == std::string::npos) return "";
    const auto from = at + prefix.size();
    return profile.substr(from, profile.find('\r', from) - from);
  }

  // The day: started, a supply, the Z with `fault` on its frame, the
  // application's retry when it was told the Z failed; then the printer has
  // reduced once, the profile's day is closed with TOTSUPR zero, and the
  // next morning sells.
  void run(const std::vector<std::string>& fault) {
    EXPECT_EQ(pos("19|"), "006000000");
    EXPECT_EQ(key("INICIODIA"), "1");
    EXPECT_EQ(pos("25|SU|00000000000100|"), "006000000");
    EXPECT_EQ(key("TOTSUPR"), "00000000000100");
    // A byte of no meaning before each query's reply (dropped by the
    // reader) takes the faults' queue to the reduction's frame.
    emu({"fault", "noise", "--hex", "00", "--count", std::to_string(kFramesBeforeTheReduction)});
    std::vector<std::string> arguments = {"fault"};
    arguments.insert(arguments.end(), fault.begin(), fault.end());
    emu(arguments);
    const std::string z = pos("05|");
    if (z != "006000000") {
      EXPECT_EQ(pos("05|"), "006000000") << "the retry of a Z told failed (" << z << ")";
    }
    const std::string state = emu({"state"});
    EXPECT_NE(state.find("CRZ 0001"), std::string::npos) << state;
    EXPECT_NE(state.find("1 reductions"), std::string::npos) << state;
    EXPECT_EQ(key("INICIODIA"), "0");
    EXPECT_EQ(key("TOTSUPR"), "00000000000000");
    EXPECT_EQ(key("DATARED"), "150324");
    EXPECT_EQ(dir.read("DadRedu.txx").size(), 614u);
    EXPECT_EQ(pos("62|55|"), "006000000");

    emu({"clock", "set", "2024-03-16 09:00"});
    EXPECT_EQ(pos("00|"), "006000000") << "the next morning";
    EXPECT_EQ(key("INICIODIA"), "1");
    EXPECT_EQ(pos("09|7891234567895|ARROZ TIPO 1                 |01|0001|00000150|0000|"),
              "006000000");
    EXPECT_EQ(pos("14|"), "006000000");
    EXPECT_EQ(pos("25|SU|00000000000050|"), "006000000");
    EXPECT_EQ(key("TOTSUPR"), "00000000000050");
    EXPECT_NE(emu({"state"}).find("CRZ 0001"), std::string::npos) << "reduced once";
  }

  TempDir dir;
  std::string last_console;

 private:
  void log(const ProcessResult& run) const {
    std::ofstream(dir.path() / "programs.log", std::ios::binary | std::ios::app) << run.console;
  }

  bool pty_;
  BackgroundProcess server_;
};

}  // namespace tamiro::testing
