// One whole fiscal day through the built-in printer emulator: the start of
// day on the first run, a coupon, a cash supply, the X reading, the Z
// reduction, then the questions about it (62|55|) and the next day's start.
// Each command is one run of the program, in process, on a simulated PC
// whose COM1 is the emulator; the printer's clock is fixed.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "emulator/builtin_emulator.h"
#include "front/run.h"
#include "front/startup.h"
#include "platform/simulated_pc.h"
#include "registers/day_cycle.h"
#include "tests/support/run_fixture.h"
#include "tests/support/temp_dir.h"

namespace tamiro {
namespace {

// 15 March 2024, 10:00 UTC (the 15th in every time zone of the day).
constexpr std::time_t kPrinterClock = 1710496800;

std::string closed_day_profile() {
  std::string profile(testing::kStandardProfile);
  profile.replace(profile.find("INICIODIA=1"), 11, "INICIODIA=0");
  return profile;
}

class FiscalDayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    emulator::PrinterOptions options;
    options.database = dir.path() / "torvi-emu.db";
    options.paper = dir.path() / "torvi-paper.txt";
    options.clock = [] { return kPrinterClock; };
    std::string problem;
    printer = emulator::make_builtin_printer(options, problem);
    ASSERT_NE(printer, nullptr) << problem;
    pc.attach(0, *printer);
    dir.write("TAMIRO.INI", closed_day_profile());
  }

  void TearDown() override {
    if (printer) pc.detach(0);
  }

  std::string run_command(std::string_view command) {
    dir.write("TamiRO.cmd", "\x1b\xfb" + std::string(command) + "\x1b");
    tamiro::Run run(pc);
    MAIN(run, {});
    return dir.read("Status.txt");
  }

  bool profile_has(std::string_view line) const {
    return dir.read("TAMIRO.INI").find(std::string(line) + "\r\n") != std::string::npos;
  }

  testing::TempDir dir;
  SimulatedPc pc{dir.path()};
  std::unique_ptr<SerialDevice> printer;
};

TEST_F(FiscalDayTest, FromTheStartOfDayToTheReductionsRecord) {
  // The first run of the day starts it before the coupon opens.
  ASSERT_EQ(run_command("00|"), "006000000");
  EXPECT_TRUE(profile_has("INICIODIA=1"));
  ASSERT_EQ(run_command("09|7891234567890|ARROZ TIPO 1 5KG             |01|0001|00002500|0000|"),
            "006000000");
  ASSERT_EQ(run_command("72|01|00000000002500|"), "006000000");
  ASSERT_EQ(run_command("34|OBRIGADO|"), "006000000");

  ASSERT_EQ(run_command("25|SU|00000000010000|"), "006000000");
  EXPECT_TRUE(profile_has("TOTSUPR=00000000010000"));

  ASSERT_EQ(run_command("69|"), "006000000");
  EXPECT_FALSE(dir.read("Retorno.txt").empty());

  // The partial totalizers before the reduction, for comparison.
  ASSERT_EQ(run_command("27|"), "006000000");
  const std::string totals = dir.read("Retorno.txt");
  ASSERT_EQ(totals.size(), 438u);

  ASSERT_EQ(run_command("05|"), "006000000");
  const std::string record = dir.read("DadRedu.txx");
  ASSERT_EQ(record.size(), kReductionRecordLength);
  EXPECT_EQ(record.substr(0, 266), totals.substr(0, 266));
  EXPECT_EQ(record.substr(409, 14), "00000000010000");  // the day's supply
  EXPECT_EQ(record.substr(424, 18), totals.substr(420, 18));
  EXPECT_EQ(record.substr(607), "000000,");
  EXPECT_FALSE(dir.exists("DadTemp.txx"));
  EXPECT_TRUE(profile_has("INICIODIA=0"));
  EXPECT_TRUE(profile_has("TOTSUPR=00000000000000"));
  EXPECT_TRUE(profile_has("DATARED=150324"));

  // The stored record answers, in the application's layout.
  ASSERT_EQ(run_command("62|55|"), "006000000");
  const std::string answer = dir.read("Retorno.txt");
  ASSERT_EQ(answer.size(), kReductionAnswerLength);
  EXPECT_EQ(answer.substr(0, 2), "00");
  EXPECT_EQ(answer.substr(2, 18), totals.substr(420, 18));  // grand total
  EXPECT_EQ(answer.substr(112, 14), "00000000002500");      // the coupon, at the first rate
  EXPECT_EQ(answer.substr(392, 14), "00000000010000");      // supplies
  EXPECT_EQ(answer.substr(582, 6), record.substr(600, 6));  // movement date
  EXPECT_EQ(answer.substr(602), "00000000000000");

  // The date of the reduction, and the next run starts the new day.
  ASSERT_EQ(run_command("35|26|"), "006000000");
  EXPECT_EQ(dir.read("Retorno.txt"), "150324");
  EXPECT_TRUE(profile_has("INICIODIA=1"));
}

}  // namespace
}  // namespace tamiro
