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

#include "registers/day_cycle.h"
#include "tests/support/emulator_fixture.h"

namespace tamiro {
namespace {

class FiscalDayTest : public testing::EmulatorFixture {
 protected:
  bool profile_has(std::string_view line) const {
    return dir.read("TAMIRO.INI").find(std::string(line) + "\r\n") != std::string::npos;
  }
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
  ASSERT_EQ(record.size(), 614u);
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

  // The date of the reduction. On that date the printer starts no new day,
  // so the profile keeps asking for it.
  ASSERT_EQ(run_command("35|26|"), "006000000");
  EXPECT_EQ(dir.read("Retorno.txt"), "150324");
  EXPECT_TRUE(profile_has("INICIODIA=0"));
  // The next date's first run starts it.
  host_clock += 24 * 3600;
  ASSERT_EQ(run_command("35|26|"), "006000000");
  EXPECT_TRUE(profile_has("INICIODIA=1"));
}

}  // namespace
}  // namespace tamiro
