// The two tables of the information request: 35|32| (payment methods) and
// 35|33| (non-fiscal totalizers).
#include "commands/payment_tables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/printer_replies.h"
#include "tests/support/run_fixture.h"

namespace tamiro {
namespace {

using testing::ConfigReply;
using testing::RegisterReply;
using Texts = std::vector<std::string>;

std::string zeros(std::size_t n) { return std::string(n, '0'); }
std::string spaces(std::size_t n) { return std::string(n, ' '); }

class PaymentTablesTest : public testing::RunFixture {
 protected:
  PaymentTablesTest() {
    write_profile();
    dir.write("Retorno.txt", "old answer");
  }
};

// --- Payment methods ----------------------------------------------------------------

TEST_F(PaymentTablesTest, PaymentMethodTable) {
  ConfigReply config;
  config.payments[1] = "ABC            ";
  config.payments[29] = "LAST ONE       ";
  RegisterReply registers;
  const std::size_t v = reply_layout::registers::kPaymentValues;
  registers.fields[v] = "1234";
  registers.fields[v + 1] = "12-4";
  registers.fields[v + 2] = "12345678901234567890";       // 20: unchanged
  registers.fields[v + 3] = "AB12345678901234567890";     // 22: loses its first two
  registers.fields[v + 4] = "1234567890123456789012345";  // still too long: last 20
  registers.fields[v + 5] = "";
  registers.fields[v + 29] = "99";
  printer.answer_data(config.data()).answer_data(registers.data());

  dispatch("35|32|");

  EXPECT_EQ(printer.texts(), (Texts{"2E", "2F"}));
  const std::string table = retorno();
  ASSERT_EQ(table.size(), 2965u);
  EXPECT_EQ(table[0], '1');
  auto name = [&](std::size_t k) { return table.substr(1 + 16 * k, 16); };
  auto value = [&](std::size_t k) { return table.substr(833 + 20 * k, 20); };
  EXPECT_EQ(name(0), "DINHEIRO        ");
  EXPECT_EQ(name(1), "ABC             ");
  EXPECT_EQ(name(3), "TICKET          ");
  EXPECT_EQ(name(4), spaces(16));  // a free description
  EXPECT_EQ(name(29), "LAST ONE        ");
  for (std::size_t k = 30; k < 52; ++k) EXPECT_EQ(name(k), spaces(16)) << k;

  EXPECT_EQ(value(0), "00000000000000001234");
  EXPECT_EQ(value(1), zeros(20));
  EXPECT_EQ(value(2), "12345678901234567890");
  EXPECT_EQ(value(3), "12345678901234567890");
  EXPECT_EQ(value(4), "67890123456789012345");
  EXPECT_EQ(value(5), zeros(20));
  EXPECT_EQ(value(6), "000000" + RegisterReply::default_field(v + 6));
  EXPECT_EQ(value(29), "00000000000000000099");
  EXPECT_EQ(table.substr(833 + 20 * 30), zeros(22 * 20 + 52 * 20 + 52));

  EXPECT_EQ(status(), "006000000");
  EXPECT_FALSE(dir.exists("Formapag.txx"));
}

// A failing step leaves Retorno.txt alone. Once the names are in the work
// file, a failure of the values leaves Formapag.txx behind with the names.
TEST_F(PaymentTablesTest, PaymentMethodTableThatFails) {
  RegisterReply few_fields;
  few_fields.fields.resize(reply_layout::registers::kPaymentValues + 10);
  const std::string names_only = "1" + std::string("DINHEIRO        CHEQUE          ") +
                                 "CARTAO          TICKET          " + spaces(48 * 16);
  const struct {
    const char* name;
    std::function<void(testing::ScriptedPrinter&)> script;
    Texts texts;
    const char* status;
    bool work_file_left;
  } cases[] = {
      {"2E refused", [](auto& p) { p.nak(); }, {"2E"}, "021", false},
      {"2E too short",
       [](auto& p) { p.answer_data(ConfigReply().data().substr(0, 500)); },
       {"2E"},
       "006000001",
       false},
      {"2F unanswered",
       [](auto& p) { p.answer_data(ConfigReply().data()).silence(); },
       {"2E", "2F"},
       "006016001",
       true},
      {"2F refused",
       [](auto& p) { p.answer_data(ConfigReply().data()).nak(); },
       {"2E", "2F"},
       "021",
       true},
      {"2F too few fields",
       [&](auto& p) { p.answer_data(ConfigReply().data()).answer_data(few_fields.data()); },
       {"2E", "2F"},
       "006000001",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir.path() / "Formapag.txx");
    const std::size_t before = printer.texts().size();
    c.script(printer);
    dispatch("35|32|");
    const Texts texts = printer.texts();
    EXPECT_EQ(Texts(texts.begin() + static_cast<long>(before), texts.end()), c.texts);
    EXPECT_EQ(status(), c.status);
    EXPECT_EQ(retorno(), "old answer");
    ASSERT_EQ(dir.exists("Formapag.txx"), c.work_file_left);
    if (c.work_file_left) {
      EXPECT_EQ(dir.read("Formapag.txx"), names_only);
    }
  }
}

// Without its work file the table cannot be built: the values are not asked for.
TEST_F(PaymentTablesTest, PaymentMethodTableWithoutItsWorkFile) {
  std::filesystem::create_directory(dir.path() / "Formapag.txx");
  printer.answer_data(ConfigReply().data()).answer_data(RegisterReply().data());
  dispatch("35|32|");
  EXPECT_EQ(printer.texts(), Texts{"2E"});
  EXPECT_EQ(status(), "006000001");
  EXPECT_EQ(retorno(), "old answer");
}

// A work file left by a failed run is replaced by the next one.
TEST_F(PaymentTablesTest, PaymentMethodTableReplacesAnOldWorkFile) {
  dir.write("Formapag.txx", std::string(4000, 'x'));
  printer.answer_data(ConfigReply().data()).answer_data(RegisterReply().data());
  dispatch("35|32|");
  EXPECT_EQ(retorno().size(), 2965u);
  EXPECT_EQ(retorno().substr(0, 17), "1DINHEIRO        ");
  EXPECT_FALSE(dir.exists("Formapag.txx"));
}

// --- Non-fiscal totalizers ----------------------------------------------------------

TEST_F(PaymentTablesTest, NonFiscalTotalizerTable) {
  RegisterReply registers;
  registers.fields[reply_layout::registers::kNonFiscalCounters] = "7";
  registers.fields[reply_layout::registers::kNonFiscalValues] = "5000";
  printer.answer("00", "TROCO")
      .answer("00", "FUNDO")
      .answer("00", "TAXA")
      .answer("00", "ENTREGA")
      .answer_data(registers.data())
      .answer_data(registers.data());

  dispatch("35|33|");

  EXPECT_EQ(printer.texts(), (Texts{"34080", "34081", "34082", "34083", "2F", "2F"}));
  const std::string table = retorno();
  ASSERT_EQ(table.size(), kNonFiscalTableLength);
  auto group = [&](std::size_t g) { return table.substr(43 * g, 43); };
  EXPECT_EQ(group(0),
            "0007"
            "00000000000000005000"
            "GAVETA             ");
  EXPECT_EQ(group(1),
            "0121"
            "000000" +
                RegisterReply::default_field(12) + "SANGRIA            ");
  EXPECT_EQ(group(4).substr(24), "TROCO              ");
  EXPECT_EQ(group(7),
            "0127"
            "000000" +
                RegisterReply::default_field(18) + "ENTREGA            ");
  for (std::size_t g = 8; g < 50; ++g) {
    EXPECT_EQ(group(g), zeros(24) + spaces(19)) << g;
  }
  for (const char* work : {"Desctot.txx", "Valotot.txx", "Conttot.txx"}) {
    EXPECT_FALSE(dir.exists(work)) << work;
  }
  EXPECT_EQ(status(), "006000000");
}

TEST_F(PaymentTablesTest, NonFiscalTotalizersStopAtAFailingQuery) {
  printer.answer("00", "A").answer("00", "B").answer("00", "C").answer("00", "D").nak();
  dispatch("35|33|");
  EXPECT_EQ(printer.texts(), (Texts{"34080", "34081", "34082", "34083", "2F"}));
  EXPECT_EQ(status(), "021");
  EXPECT_EQ(dir.read("Desctot.txx").size(), 171u);  // moved aside, and left
  EXPECT_FALSE(dir.exists("Valotot.txx"));
  EXPECT_FALSE(dir.exists("Retorno.txt"));
}

TEST_F(PaymentTablesTest, ShortWorkFilesGiveBlankGroups) {
  dir.write("Conttot.txx",
            "0001"
            "0002"
            "0003");
  dir.write("Valotot.txx", zeros(19) + "1" + zeros(19) + "2");
  dir.write("Desctot.txx",
            "GAVETA             "
            "SANGRIA            "
            "RECEBIMENTO        ");
  write_non_fiscal_table(run);
  const std::string table = retorno();
  ASSERT_EQ(table.size(), kNonFiscalTableLength);
  EXPECT_EQ(table.substr(0, 43), "0001" + zeros(19) + "1" + "GAVETA             ");
  EXPECT_EQ(table.substr(43, 43), "0002" + zeros(19) + "2" + "SANGRIA            ");
  for (std::size_t g = 2; g < 50; ++g) {
    EXPECT_EQ(table.substr(43 * g, 43), zeros(24) + spaces(19)) << g;
  }
}

TEST_F(PaymentTablesTest, MissingWorkFileLeavesAnEmptyAnswer) {
  dir.write("Conttot.txx", zeros(36));
  dir.write("Valotot.txx", zeros(160));
  write_non_fiscal_table(run);
  EXPECT_EQ(retorno(), "");
  EXPECT_EQ(status(), "006000001");
  EXPECT_TRUE(dir.exists("Conttot.txx"));
}

}  // namespace
}  // namespace tamiro
