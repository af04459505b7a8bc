// A whole coupon through the built-in printer emulator: open, sell in both
// forms with item discounts, cancel an item, discount the subtotal, pay,
// close, then a cash supply. Each command is one run of the program, in
// process, on a simulated PC whose COM1 is the emulator.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "emulator/builtin_emulator.h"
#include "front/run.h"
#include "front/startup.h"
#include "platform/simulated_pc.h"
#include "tests/support/run_fixture.h"
#include "tests/support/temp_dir.h"

namespace tamiro {
namespace {

// 15 March 2024, 10:00 UTC.
constexpr std::time_t kPrinterClock = 1710496800;

std::string profile_with_day_closed() {
  std::string profile(testing::kStandardProfile);
  profile.replace(profile.find("INICIODIA=1"), 11, "INICIODIA=0");
  return profile;
}

// An item sale with its fields at their places.
std::string sale(std::string_view number, std::string_view description, std::string_view tax,
                 std::string_view quantity, std::string_view unit_value,
                 std::string_view discount) {
  std::string text(number);
  text += "|7891234567890|";
  std::string padded(description);
  padded.resize(29, ' ');
  text += padded + "|" + std::string(tax) + "|" + std::string(quantity) + "|" +
          std::string(unit_value) + "|" + std::string(discount) + "|";
  return text;
}

class CouponEndToEndTest : public ::testing::Test {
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
    dir.write("TAMIRO.INI", profile_with_day_closed());
  }

  void TearDown() override {
    if (printer) pc.detach(0);
  }

  // One run of the program for `command`; its status.
  std::string run_command(std::string_view command) {
    dir.write("TamiRO.cmd", "\x1b\xfb" + std::string(command) + "\x1b");
    tamiro::Run run(pc);
    MAIN(run, {});
    return dir.read("Status.txt");
  }

  testing::TempDir dir;
  SimulatedPc pc{dir.path()};
  std::unique_ptr<SerialDevice> printer;
};

TEST_F(CouponEndToEndTest, SellsPaysAndClosesACoupon) {
  EXPECT_EQ(run_command("00|"), "006000000");
  // 2 x 25,00 with 10 % off the item: 45,00.
  EXPECT_EQ(run_command(sale("09", "ARROZ TIPO 1 5KG", "01", "0002", "00002500", "1000")),
            "006000000");
  // 1 x 10,00 in the second form, 1,00 off: 9,00; then cancelled.
  EXPECT_EQ(run_command(sale("56", "FEIJAO PRETO 1KG", "FF", "0001000", "00010000", "0000000100")),
            "006000000");
  EXPECT_EQ(run_command("31|0002|"), "006000000");
  // A sale the printer refuses (no such tax rate) sends no discount.
  EXPECT_EQ(run_command(sale("09", "SEM ALIQUOTA", "13", "0001", "00000100", "0050")), "006000017");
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
