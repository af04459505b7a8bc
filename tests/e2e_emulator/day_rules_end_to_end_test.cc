// The fiscal day's rules as the point-of-sale application meets them: each
// command one run of tamiro, in process, against the built-in emulator, the
// printer's clock moved on between runs. What tamiro answers (Status.txt,
// 35|17's flags, 35|20, the profile's INICIODIA) is what the application
// sees of a printer that wants its Z.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/emulator_fixture.h"

namespace tamiro {
namespace {

constexpr std::time_t kOneDay = 24 * 3600;

class DayRulesEndToEnd : public testing::EmulatorFixture {
 protected:
  bool profile_has(std::string_view line) const {
    return dir.read("TAMIRO.INI").find(std::string(line) + "\r\n") != std::string::npos;
  }
  // 35|NN|'s answer (and its status in `status`).
  std::string ask(std::string_view question, std::string* status = nullptr) {
    std::string got = run_command(question);
    if (status != nullptr) *status = got;
    return dir.read("Retorno.txt");
  }
  // A coupon of one item, paid and closed.
  void sell_a_coupon() {
    ASSERT_EQ(run_command("00|"), "006000000");
    ASSERT_EQ(run_command(testing::item_sale("09", "ARROZ", "01", "0001", "00001000", "0000")),
              "006000000");
    ASSERT_EQ(run_command("72|01|00000000001000|"), "006000000");
    ASSERT_EQ(run_command("34|OBRIGADO|"), "006000000");
  }
};

TEST_F(DayRulesEndToEnd, TheMorningAfterADayWithoutAZ) {
  sell_a_coupon();
  EXPECT_EQ(ask("35|17|"), "000") << "a day open on its date";

  host_clock += kOneDay;  // the next morning: the day of the 15th is still open
  EXPECT_EQ(ask("35|17|"), "008") << "the start of day differs from the printer's date";
  EXPECT_EQ(run_command("00|"), "006000001") << "no coupon before the Z";
  EXPECT_EQ(run_command("25|SU|00000000005000|"), "006000001") << "no supply either";
  EXPECT_TRUE(profile_has("INICIODIA=1")) << "tamiro does not start a day that is open";

  ASSERT_EQ(run_command("05|"), "006000000") << "the Z of the 15th, made on the 16th";
  EXPECT_EQ(dir.read("DadRedu.txx").substr(600, 6), "150324") << "its movement date";
  EXPECT_TRUE(profile_has("DATARED=160324")) << "the printer's date at the Z";
  EXPECT_TRUE(profile_has("INICIODIA=0"));

  // The next run starts the 16th's day at once, then sells.
  sell_a_coupon();
  EXPECT_TRUE(profile_has("INICIODIA=1"));
  EXPECT_EQ(ask("35|17|"), "000");
}

TEST_F(DayRulesEndToEnd, ASaleAfterTheDaysZ) {
  sell_a_coupon();
  ASSERT_EQ(run_command("05|"), "006000000");
  EXPECT_TRUE(profile_has("INICIODIA=0"));

  // Every later run sends the start of day, which the printer refuses on
  // this date; the coupon after it is refused too.
  EXPECT_EQ(run_command("00|"), "006000001");
  EXPECT_TRUE(profile_has("INICIODIA=0"));
  EXPECT_EQ(run_command("05|"), "006000001") << "no second Z on the date";
  EXPECT_EQ(ask("35|20|"), "AA") << "status position 10 is 4: the movement is closed";
  EXPECT_EQ(ask("35|17|"), "128") << "no start-of-day date";
  EXPECT_EQ(run_command("06|"), "006000000") << "an X reading is still printed";

  host_clock += kOneDay;
  sell_a_coupon();
  EXPECT_EQ(ask("35|20|"), "55");
}

TEST_F(DayRulesEndToEnd, ADamagedFiscalMemory) {
  sell_a_coupon();
  ASSERT_TRUE(set_state([](emulator::FiscalState& s) { s.fiscal_memory_error = true; }));
  EXPECT_EQ(run_command("19|"), "006016000") << "status position 12 adds 16";
  EXPECT_EQ(run_command("00|"), "006016001") << "error 19";
  EXPECT_EQ(run_command("05|"), "006016001");
}

}  // namespace
}  // namespace tamiro
