// The set-up guarded as a printer guards its programming: what a loaded
// set-up may change on a printer in each state, and the totalizer names
// that the "10" text gives.
#include "emulator/set_up.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "emulator/printer_state.h"
#include "emulator/text_format.h"
#include "tests/support/param_name.h"

namespace tamiro::emulator {
namespace {

// Checks from two sides what may be altered on a printer that is in use. The guard cases each
// bring a default FiscalState into some condition, copy its Config, edit the copy and hand state
// and copy to set_up_change_refused, whose answer is a reason or an empty string. The plain tests
// after them send command texts through execute with a fiscal memory held in a vector, or turn a
// Config into set-up text and parse it back. No database is involved, and each test builds its own
// state, so their order does not matter.
struct GuardCase {
  std::string name;
  std::function<void(FiscalState&)> state;  // the printer as it stands
  std::function<void(Config&)> change;      // what the loaded set-up changes
  std::string refusal;                      // in the reason; "" when it is taken
};

// GoogleTest prints the parameter of a failed case through this operator; without it the struct
// would be shown as raw bytes.
std::ostream& operator<<(std::ostream& out, const GuardCase& c) { return out << c.name; }

class SetUpGuardTest : public ::testing::TestWithParam<GuardCase> {};

TEST_P(SetUpGuardTest, ChangesWhatThePrinterLetsChange) {
  const GuardCase& c = GetParam();
  FiscalState state;
  c.state(state);
  // Copied after the state is prepared, so the edit made by the case is the one difference the
  // guard can find.
  Config wanted = state.config;
  c.change(wanted);
  std::string refused = set_up_change_refused(state, wanted);
  if (c.refusal.empty()) {
    EXPECT_EQ(refused, "");
  } else {
    // A part of the reason is enough here, while an accepted change must give exactly the empty
    // string.
    EXPECT_NE(refused.find(c.refusal), std::string::npos) << refused;
  }
}

void fresh(FiscalState&) {}
void day_open(FiscalState& s) {
  s.day_open = true;
  // Dates in the state are six digits, day, month and year: 150324 is 15 March 2024.
  s.day_start_date = s.movement_date = "150324";
}
// A day that has been closed: the reduction counter is above zero, but day_open is left as it was.
void reduced_once(FiscalState& s) {
  s.crz = 1;
  s.last_z_date = s.movement_date = "150324";
}
void cheque_payments(FiscalState& s) {
  day_open(s);
  // The arrays count from 0 and the texts from 01, so index 1 is the method that the refusal calls
  // 02.
  s.day.payments[1] = 1000;
}
void supplies(FiscalState& s) {
  day_open(s);
  s.day.nonfiscal_values[2] = 1000;
  s.day.nonfiscal_counters[2] = 1;
}
void rate_01_sales(FiscalState& s) {
  day_open(s);
  s.day.slots[0] = 1000;
}
// The closure keeps a string_view and runs long after this call returns, so the name must outlive
// it, as the string literals passed below do. An empty name frees the entry; another is padded to
// 15 characters, the width in which names are stored.
std::function<void(Config&)> method(std::size_t m, std::string_view name) {
  return [m, name](Config& c) { c.payment_names[m] = name.empty() ? "" : pad_right(name, 15); };
}
std::function<void(Config&)> totalizer(std::size_t t, std::string_view name) {
  return [t, name](Config& c) { c.totalizer_names[t] = name.empty() ? "" : pad_right(name, 15); };
}

INSTANTIATE_TEST_SUITE_P(
    Guards, SetUpGuardTest,
    ::testing::Values(
        GuardCase{"a document open",
                  [](FiscalState& s) {
                    // Method 06, which this case names, has no payments here, so the refusal can
                    // come from the open document alone.
                    day_open(s);
                    s.document.kind = DocumentKind::kCoupon;
                  },
                  method(5, "PIX"), "a document is open"},
        // The day's movement holds its rate, method or totalizer until the Z.
        GuardCase{"a rate with the day's sales", rate_01_sales,
                  [](Config& c) { c.tax_rates[0].rate = 1900; }, "tax rate 01 holds sales"},
        GuardCase{"a rate without sales", rate_01_sales,
                  [](Config& c) { c.tax_rates[1].rate = 1300; }, ""},
        GuardCase{"a method with the day's payments renamed", cheque_payments,
                  method(1, "CHEQUE PRE"), "payment method 02 holds payments of the day"},
        GuardCase{"a method with the day's payments freed", cheque_payments, method(1, ""),
                  "payment method 02 holds payments of the day"},
        GuardCase{"a method without payments renamed", cheque_payments, method(2, "CREDITO"), ""},
        GuardCase{"a totalizer with the day's entries renamed", supplies,
                  totalizer(2, "FUNDO DE TROCO"), "totalizer 03 holds entries of the day"},
        GuardCase{"a totalizer without entries renamed", supplies, totalizer(3, "VALE"), ""},
        // What tamiro's non-fiscal entries name in every text.
        GuardCase{"method 01 freed on a new printer", fresh, method(0, ""),
                  "payment method 01 cannot be freed"},
        GuardCase{"method 01 renamed on a new printer", fresh, method(0, "ESPECIE"), ""},
        GuardCase{"totalizer 02 freed", reduced_once, totalizer(1, ""),
                  "totalizer 02 cannot be freed"},
        GuardCase{"totalizer 03 freed", reduced_once, totalizer(2, ""),
                  "totalizer 03 cannot be freed"},
        GuardCase{"totalizer 04 freed", reduced_once, totalizer(3, ""), ""},
        // The printer's numbers: only while it holds no fiscal record.
        GuardCase{"the serial number on a new printer", fresh,
                  [](Config& c) { c.serial = "LOJA000777"; }, ""},
        GuardCase{"the serial number with a day open", day_open,
                  [](Config& c) { c.serial = "LOJA000777"; }, "serial and ECF numbers change only"},
        GuardCase{"the ECF number after a reduction", reduced_once,
                  [](Config& c) { c.ecf_number = 2; }, "serial and ECF numbers change only"},
        GuardCase{"the store number after a reduction", reduced_once,
                  [](Config& c) { c.store_number = 42; }, ""},
        // The user: only with no day open.
        GuardCase{"the CNPJ with a day open", day_open,
                  [](Config& c) { c.cgc = "98.765.432/0001-10"; }, "CNPJ and IE change only"},
        GuardCase{"the IE after a reduction", reduced_once, [](Config& c) { c.ie = "ISENTO"; },
                  ""}),
    [](const auto& info) { return testing::param_name(info.param.name); });

// The methods that give change are the set-up's: a file names them, the
// coupon follows them.
TEST(ChangeMethods, TheSetUpNamesThemAndTheCouponFollows) {
  Config factory = factory_config();
  std::string text = set_up_text(factory);
  // The line breaks on both sides make this match the whole line, so a longer list of methods
  // would not pass.
  ASSERT_NE(text.find("\nchange=01 02\n"), std::string::npos) << text;
  // The 12 is the length of "change=01 02"; the shorter text takes its place and the line break
  // after it stays.
  text.replace(text.find("change=01 02"), 12, "change=03");
  SetUpProblem problem;
  auto loaded = parse_set_up(text, factory, problem);
  ASSERT_TRUE(loaded.has_value()) << problem.reason;
  EXPECT_NE(set_up_text(*loaded).find("\nchange=03\n"), std::string::npos);

  FiscalState state;
  // The loaded set-up is put straight into the state, without asking the guard, because this test
  // is about what the coupon does with it.
  state.config = *loaded;
  VectorFiscalMemory memory;
  const DateTime now{2024, 3, 15, 10, 0, 0};
  auto run = [&](std::string_view text) { return execute(state, memory, text, now).error; };
  ASSERT_EQ(run("121             "), 0);
  ASSERT_EQ(run("130"), 0);
  ASSERT_EQ(run("14" + pad_right("7890000000001", 13) + pad_right("ITEM", 29) + " 000010000" +
                "0001000" + "000000000000" + "01" + "0"),
            0);
  // This payment and the next differ just in the method digits, so the list of methods that give
  // change decides the outcome. The refused one leaves the coupon open for the second.
  EXPECT_EQ(run("15010000000020000"), error::kNoChange) << "cash no longer gives change";
  EXPECT_EQ(run("15030000000020000"), 0) << "method 03 does";
}

// The nameable totalizers take a new name from "10" until they hold the
// day's entries; then only after the Z.
TEST(NameTotalizer, ATotalizerWithTheDaysEntriesKeepsItsName) {
  FiscalState state;
  VectorFiscalMemory memory;
  const DateTime now{2024, 3, 15, 10, 0, 0};
  auto run = [&](std::string_view text) { return execute(state, memory, text, now).error; };
  ASSERT_EQ(run("121             "), 0);
  ASSERT_EQ(run("101" + pad_right("TAXA ENTREGA", 15)), 0);  // 1 names totalizer 05
  // The digits 05 after the command code pick the totalizer named just above, which now holds an
  // entry of 1000.
  ASSERT_EQ(run("290501000000001000"
                "0" +
                std::string(13, ' ')),
            0);
  EXPECT_EQ(run("101" + pad_right("FRETE", 15)), error::kOutOfSequence);
  EXPECT_EQ(run("101" + pad_right("TAXA ENTREGA", 15)), 0) << "the same name again";
  EXPECT_EQ(run("102" + pad_right("FRETE", 15)), 0) << "totalizer 06 holds nothing";
  ASSERT_EQ(run("221             "), 0);
  // The very text that was refused before the reduction is now carried out.
  EXPECT_EQ(run("101" + pad_right("FRETE", 15)), 0) << "after the Z";
}

// A set-up file shown before the printer had CNPJ, IE and the methods that
// give change is still taken whole: those keep the printer's values.
TEST(SetUpFile, AFileWithoutTheLaterKeysKeepsThePrintersValues) {
  Config printer;
  printer.cgc = "11.111.111/0001-11";
  printer.gives_change[2] = true;
  const std::string shown = set_up_text(printer);
  std::string older;
  // Copies the text line by line; the step forward is at the end of the body, where the end of the
  // line is known.
  for (std::size_t at = 0; at < shown.size();) {
    std::size_t end = shown.find('\n', at);
    // A last line without a line break still has to be taken whole: for "a=1\nb=2" the second
    // round starts at 4, sets end to 6, copies three characters and moves to 7, which ends the
    // loop.
    if (end == std::string::npos) end = shown.size() - 1;
    const std::string line = shown.substr(at, end + 1 - at);
    // Searching backwards from position 0 can match at the start of the line alone, so this tests
    // for a prefix.
    if (line.rfind("cnpj=", 0) != 0 && line.rfind("ie=", 0) != 0 && line.rfind("change=", 0) != 0) {
      older += line;
    }
    at = end + 1;
  }
  ASSERT_EQ(older.find("cnpj="), std::string::npos);
  SetUpProblem problem;
  // The printer's Config is passed as the base, and the keys that the text lacks take their values
  // from it.
  const std::optional<Config> taken = parse_set_up(older, printer, problem);
  ASSERT_TRUE(taken.has_value()) << problem.line << ": " << problem.reason;
  EXPECT_EQ(taken->cgc, printer.cgc);
  EXPECT_EQ(taken->ie, printer.ie);
  EXPECT_EQ(taken->gives_change, printer.gives_change);
}

}  // namespace
}  // namespace tamiro::emulator
