// A whole coupon through the built-in printer emulator: open, sell in both
// forms with item discounts, cancel an item, discount the subtotal, pay,
// close, then a cash supply. Each command is one run of the program, in
// process, on a simulated PC whose COM1 is the emulator.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/emulator_fixture.h"

namespace tamiro {
namespace {

using testing::item_sale;

class CouponEndToEndTest : public testing::EmulatorFixture {};

TEST_F(CouponEndToEndTest, SellsPaysAndClosesACoupon) {
  EXPECT_EQ(run_command("00|"), "006000000");
  // 2 x 25,00 with 10 % off the item: 45,00.
  EXPECT_EQ(run_command(item_sale("09", "ARROZ TIPO 1 5KG", "01", "0002", "00002500", "1000")),
            "006000000");
  // 1 x 10,00 in the second form, 1,00 off: 9,00; then cancelled.
  EXPECT_EQ(
      run_command(item_sale("56", "FEIJAO PRETO 1KG", "FF", "0001000", "00010000", "0000000100")),
      "006000000");
  EXPECT_EQ(run_command("31|0002|"), "006000000");
  // A sale the printer refuses (no such tax rate) sends no discount.
  EXPECT_EQ(run_command(item_sale("09", "SEM ALIQUOTA", "13", "0001", "00000100", "0050")),
            "006000017");
  // 5,00 off the subtotal: 40,00 to pay.
  EXPECT_EQ(run_command("32|d|XX000000000500|"), "006000000");
  EXPECT_EQ(run_command("72|01|00000000005000|"), "006000000");
  EXPECT_EQ(run_command("34|OBRIGADO PELA PREFERENCIA|"), "006000000");

  std::string paper = dir.read("torvi-paper.txt");
  EXPECT_NE(paper.find("ARROZ TIPO 1 5KG"), std::string::npos) << paper;
  EXPECT_NE(paper.find("DESCONTO ITEM 001"), std::string::npos) << paper;
  EXPECT_NE(paper.find("DESCONTO ITEM 002"), std::string::npos) << paper;
  EXPECT_NE(paper.find("CANCELAMENTO ITEM 002"), std::string::npos) << paper;
  EXPECT_EQ(paper.find("SEM ALIQUOTA"), std::string::npos) << paper;
  EXPECT_NE(paper.find("TROCO R$"), std::string::npos) << paper;
  EXPECT_NE(paper.find("OBRIGADO PELA PREFERENCIA"), std::string::npos) << paper;

  // A cash supply after the coupon is added to the day's total.
  EXPECT_EQ(run_command("25|SU|00000000010000|"), "006000000");
  EXPECT_NE(dir.read("TAMIRO.INI").find("TOTSUPR=00000000010000\r\n"), std::string::npos);
}

}  // namespace
}  // namespace tamiro
