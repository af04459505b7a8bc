// Both reports from the built-in printer emulator after a day of sales: the
// X reading while the day is open, then the Z reduction, then the fiscal
// memory download. Each command is one run of the program, in process, on a
// simulated PC whose COM1 is the emulator; the printer's clock is fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/registers/report_text.h"
#include "tests/support/emulator_fixture.h"

namespace tamiro {
namespace {

std::string padded(std::string_view text, std::size_t width) {
  std::string out(text);
  out.resize(width, ' ');
  return out;
}

// An item sale (command 09) with a 4-character quantity and no discount.
std::string sale(std::string_view description, std::string_view tax, std::string_view quantity,
                 std::string_view unit_value) {
  return "09|7891234567890|" + padded(description, 29) + "|" + std::string(tax) + "|" +
         std::string(quantity) + "|" + std::string(unit_value) + "|0000|";
}

// A formatted value without its leading zeros and points: 000.000.050,00
// is 50,00 whatever the width of the register.
std::string significant(std::string_view value) {
  std::string text;
  for (char c : value) {
    if (c != ' ') text += c;
  }
  std::size_t start = 0;
  while (start + 1 < text.size() && (text[start] == '0' || text[start] == '.') &&
         text[start + 1] != ',') {
    ++start;
  }
  return text.substr(start);
}

class EmulatorReportsTest : public testing::EmulatorFixture {
 protected:
  // The value on the report line that begins with `label`.
  static std::string value_of(const std::vector<std::string>& lines, std::string_view label) {
    for (const std::string& line : lines) {
      if (line.starts_with(label)) return significant(line.substr(label.size()));
    }
    return "(no line " + std::string(label) + ")";
  }

  void sell_the_day() {
    ASSERT_EQ(run_command("00|"), "006000000");
    ASSERT_EQ(run_command(sale("ARROZ TIPO 1 5KG", "01", "0001", "00002500")), "006000000");
    ASSERT_EQ(run_command(sale("FEIJAO PRETO 1KG", "02", "0002", "00001000")), "006000000");
    ASSERT_EQ(run_command(sale("SERVICO DE ENTREGA", "05", "0001", "00000500")), "006000000");
    ASSERT_EQ(run_command("72|01|00000000005000|"), "006000000");
    ASSERT_EQ(run_command("34|OBRIGADO PELA PREFERENCIA|"), "006000000");
  }
};

TEST_F(EmulatorReportsTest, ReportsADayOfSalesAndItsReduction) {
  ASSERT_NO_FATAL_FAILURE(sell_the_day());

  // The X reading while the day is open.
  ASSERT_EQ(run_command("69|"), "006000000");
  std::vector<std::string> x = testing::report_lines(dir.read("Retorno.txt"));
  ASSERT_FALSE(x.empty());
  EXPECT_EQ(x[0], "             L E I T U R A  X");
  EXPECT_EQ(value_of(x, "VENDA BRUTA:       "), "50,00");
  EXPECT_EQ(value_of(x, "VENDA LIQUIDA:     "), "50,00");
  EXPECT_EQ(value_of(x, "DINHEIRO        "), "50,00");
  EXPECT_EQ(value_of(x, "T18,00%"), "25,00");
  EXPECT_EQ(value_of(x, "T12,00%"), "20,00");
  EXPECT_EQ(value_of(x, "S05,00%"), "5,00");
  EXPECT_NE(std::find(x.begin(), x.end(), "-----------------[ ISS ]------------------"), x.end());
  EXPECT_FALSE(dir.exists("TOTNFISC.TXT"));
  EXPECT_FALSE(dir.exists("FORMAPAG.TXT"));

  ASSERT_EQ(run_command("05|"), "006000000");

  // The fiscal memory now holds the day's reduction.
  ASSERT_EQ(run_command("08|"), "006000000");
  std::vector<std::string> fm = testing::report_lines(dir.read("Retorno.txt"));
  ASSERT_GE(fm.size(), 4u);
  EXPECT_EQ(fm[0], "           LEITURA DA MEMORIA FISCAL          ");
  EXPECT_TRUE(fm[2].starts_with("MODELO: TORVI")) << fm[2];
  EXPECT_EQ(value_of(fm, "VENDA BRUTA:  "), "50,00");
  EXPECT_EQ(value_of(fm, "TOTAL NO PERIODO: "), "50,00");
  auto heading = std::find(fm.begin(), fm.end(), "-------------[ REDUCOES DIARIAS ]-------------");
  ASSERT_NE(heading, fm.end());
  EXPECT_EQ(std::count_if(heading, fm.end(),
                          [](const std::string& line) { return line.starts_with("Z="); }),
            1);
  EXPECT_EQ(value_of(fm, "CGC:"), "12.345.678/0001-90") << dir.read("Retorno.txt");
  std::string taxes;
  for (std::size_t i = 0; i + 1 < fm.size(); ++i) {
    if (fm[i].starts_with("CANCELAMENTO: ")) taxes = fm[i + 1];
  }
  EXPECT_NE(taxes.find("T18,00% = "), std::string::npos) << taxes;
  EXPECT_NE(taxes.find("S05,00% = "), std::string::npos) << taxes;
  EXPECT_FALSE(dir.exists("LMFISCAL.TXT"));
}

}  // namespace
}  // namespace tamiro
