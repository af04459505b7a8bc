// The emulated printer's fiscal state machine: the main paths of a day,
// the registers they leave, and the refusals (each leaving the state as it
// was).
#include "emulator/printer_state.h"

#include <gtest/gtest.h>

#include <numeric>
#include <ostream>
#include <string>

#include "emulator/fiscal_records.h"
#include "emulator/state_codec.h"
#include "emulator/text_format.h"
#include "tests/support/param_name.h"

namespace tamiro::emulator {
namespace {

// The item text as the translator builds it: code, description, a space,
// the unit price in thousandths (9 digits), the quantity in thousandths
// (7 digits), twelve zeros, the tax code and the decimals flag.
std::string sale(std::string_view price9, std::string_view qty7, std::string_view tax = "01",
                 std::string_view code = "7890000000001", std::string_view description = "ITEM") {
  return "14" + pad_right(code, 13) + pad_right(description, 29) + " " + std::string(price9) +
         std::string(qty7) + "000000000000" + std::string(tax) + "0";
}
// "18" by value (the 7-character quantity form) and by percentage (the 4-character one).
std::string item_discount_value(std::string_view value8) {
  return "18000" + std::string(value8) + "000000";
}
std::string item_discount_rate(std::string_view rate4) {
  return "18000000000000" + std::string(rate4) + "1";
}
std::string payment(std::string_view method, std::string_view value12) {
  return "15" + std::string(method) + std::string(value12) + "0";
}
std::string close_with(std::string_view message) { return "1600" + pad_right(message, 168); }

class PrinterStateTest : public ::testing::Test {
 protected:
  Outcome run(std::string_view text) { return execute(state, memory, text, now); }
  void ok(std::string_view text) {
    Outcome out = run(text);
    ASSERT_EQ(out.error, error::kNone) << "refused: " << text;
  }
  // What every register must satisfy: net sales are the sum of the slots.
  void expect_balanced() {
    std::int64_t slots =
        std::accumulate(state.day.slots.begin(), state.day.slots.end(), std::int64_t{0});
    EXPECT_EQ(state.net_sales(), slots);
  }
  void open_coupon_with_items() {
    ok("121             ");
    ok("130");
    ok(sale("000001500", "0002000"));               // 2 x 1,50 = 3,00 at rate 01
    ok(sale("000010000", "0001000", "14", "002"));  // 1 x 10,00 under substitution
  }

  FiscalState state;
  VectorFiscalMemory memory;
  DateTime now{2024, 3, 15, 10, 30, 5};
};

TEST_F(PrinterStateTest, StartsTheDayOnce) {
  ok("121             ");
  EXPECT_TRUE(state.day_open);
  EXPECT_EQ(state.day_start_date, "150324");
  EXPECT_EQ(state.movement_date, "150324");
  EXPECT_EQ(run("121             ").error, error::kDayAlreadyOpen);
}

TEST_F(PrinterStateTest, AWholeCouponLeavesBalancedRegisters) {
  open_coupon_with_items();
  ok(item_discount_value("00000100"));  // 1,00 off the second item
  ok("1B"
     "0000000000000"
     "1000"
     "1");  // 10% off the subtotal of 12,00
  EXPECT_EQ(state_field_of(state), state_field::kTotalling);
  EXPECT_EQ(state.document.total(), 1080);
  ok(payment("01", "000000002000"));
  EXPECT_EQ(state_field_of(state), state_field::kPaying);
  Outcome closed = run(close_with("OBRIGADO"));
  ASSERT_EQ(closed.error, 0);

  EXPECT_EQ(state_field_of(state), state_field::kIdle);
  EXPECT_EQ(state.coo, 1);
  EXPECT_EQ(state.gross_sales(), 1300);
  EXPECT_EQ(state.day.item_discounts, 100);
  EXPECT_EQ(state.day.subtotal_discounts, 120);
  EXPECT_EQ(state.net_sales(), 1080);
  EXPECT_EQ(state.day.payments[0], 1080) << "the change (9,20) is not cash taken";
  EXPECT_EQ(state.day.slots[kSlotF] + state.day.slots[0], 1080);
  expect_balanced();
  EXPECT_TRUE(state.last_coupon.valid);
  EXPECT_EQ(state.last_coupon.total, 1080);
  bool change_printed = false;
  bool message_printed = false;
  for (const std::string& line : closed.printout.lines()) {
    EXPECT_LE(line.size(), kPaperColumns);
    if (line.find("TROCO") != std::string::npos && line.find("9,20") != std::string::npos) {
      change_printed = true;
    }
    message_printed = message_printed || line == "OBRIGADO";
  }
  EXPECT_TRUE(change_printed);
  EXPECT_TRUE(message_printed) << "the message, without the two characters before it";
}

TEST_F(PrinterStateTest, QuantityAndPriceAreTruncatedToHundredths) {
  ok("121             ");
  ok("130");
  ok(sale("000000999", "0001500"));  // 1,5 x 0,999 = 1,4985
  EXPECT_EQ(state.document.items.back().value, 149);
}

TEST_F(PrinterStateTest, DiscountByPercentageOnTheLastItem) {
  ok("121             ");
  ok("130");
  ok(sale("000010000", "0003000"));  // 30,00
  ok(item_discount_rate("1000"));    // 10%
  EXPECT_EQ(state.document.items.back().discount, 300);
  EXPECT_EQ(run(item_discount_rate("1000")).error, error::kOutOfSequence)
      << "one discount per item";
  expect_balanced();
}

TEST_F(PrinterStateTest, CancellationsGoToTheirRegisterAndKeepTheBalance) {
  open_coupon_with_items();
  ok(item_discount_value("00000100"));
  ok("1A");  // the last item, net 9,00
  EXPECT_EQ(state.day.cancellations, 900);
  EXPECT_EQ(run("1A").error, error::kCancelNotAllowed) << "already cancelled";
  ok("35001" + std::string(22, ' '));
  EXPECT_EQ(state.day.cancellations, 1200);
  EXPECT_EQ(run("35001" + std::string(22, ' ')).error, error::kCancelNotAllowed);
  EXPECT_EQ(run("35009" + std::string(22, ' ')).error, error::kCancelNotAllowed);
  expect_balanced();
  EXPECT_EQ(run(payment("01", "000000000100")).error, error::kOutOfSequence) << "nothing to pay";
}

TEST_F(PrinterStateTest, CancellingTheOpenCoupon) {
  open_coupon_with_items();
  ok(payment("01", "000000000500"));
  ok("1D");
  EXPECT_EQ(state_field_of(state), state_field::kIdle);
  EXPECT_EQ(state.day.cancellations, 1300);
  EXPECT_EQ(state.day.cancelled_coupons, 1);
  EXPECT_EQ(state.day.payments[0], 0);
  EXPECT_EQ(state.net_sales(), 0);
  expect_balanced();
  EXPECT_EQ(run("1E").error, error::kCancelNotAllowed) << "the last coupon is cancelled already";
}

TEST_F(PrinterStateTest, CancellingTheLastClosedCoupon) {
  open_coupon_with_items();
  ok(payment("02", "000000001300"));
  ok(close_with(""));
  ASSERT_EQ(state.day.payments[1], 1300);
  ok("1E");
  EXPECT_EQ(state.coo, 2) << "the cancellation is a document of its own";
  EXPECT_EQ(state.day.payments[1], 0);
  EXPECT_EQ(state.day.cancellations, 1300);
  EXPECT_EQ(state.net_sales(), 0);
  expect_balanced();
  EXPECT_EQ(run("1E").error, error::kCancelNotAllowed);
}

TEST_F(PrinterStateTest, SubtotalIncreaseGrowsTheGrandTotalAndTheSlots) {
  open_coupon_with_items();
  ok("1B"
     "000000000100"
     "00000"
     "2");  // 1,00 more
  EXPECT_EQ(state.document.total(), 1400);
  EXPECT_EQ(state.grand_total, 1400);
  EXPECT_EQ(state.day.subtotal_increases, 100);
  expect_balanced();
  EXPECT_EQ(run(sale("000001000", "0001000")).error, error::kOutOfSequence) << "totalling began";
}

// The largest values the texts can carry: their products with a rate or
// with the amount spread over the slots need more than 64 bits.
TEST_F(PrinterStateTest, SubtotalAdjustmentOfTheLargestCouponsIsExact) {
  constexpr std::int64_t kLargestItem = 999999899000;  // 9999,999 x 999999,999
  ok("121             ");
  ok("130");
  ok(sale("999999999", "9999999", "01"));
  ok(sale("999999999", "9999999", "02"));
  ok("1B"
     "999999999999"
     "00000"
     "2");  // an increase of 9.999.999.999,99, half to each slot
  EXPECT_EQ(state.document.adjustment[0], 500000000000);
  EXPECT_EQ(state.document.adjustment[1], 499999999999);
  EXPECT_EQ(state.grand_total, 2 * kLargestItem + 999999999999);
  expect_balanced();
}

TEST_F(PrinterStateTest, TheLargestCouponIsExactAndOneItemMoreIsRefused) {
  constexpr std::int64_t kLargestItem = 999999899000;  // 9999,999 x 999999,999
  ok("121             ");
  ok("130");
  // Fifty such items are the most that the coupon's payments can carry:
  // fifty of 12 digits each.
  for (int k = 0; k < 50; ++k) ok(sale("999999999", "9999999", "01"));
  FiscalState before = state;
  EXPECT_EQ(run(sale("999999999", "9999999", "01")).error, error::kOverflow);
  EXPECT_EQ(encode_state(state), encode_state(before)) << "a refused item changes nothing";
  ok("1B"
     "000000000000"
     "09999"
     "1");  // 99,99% off the fifty
  EXPECT_EQ(state.document.subtotal_discount, 49994994950505);
  EXPECT_EQ(state.document.total(), 50 * kLargestItem - 49994994950505);
  expect_balanced();
}

TEST_F(PrinterStateTest, ZReductionWritesTheDayAndStartsTheRegistersAgain) {
  open_coupon_with_items();
  ok(payment("01", "000000001300"));
  ok(close_with(""));
  std::size_t before = memory.size();
  ok("221             ");
  ASSERT_EQ(memory.size(), before + 1);
  FiscalRecord record = memory.records().back();
  EXPECT_EQ(record.kind, 'Z');
  auto z = parse_reduction(record.body);
  ASSERT_TRUE(z.has_value());
  EXPECT_EQ(z->date, "150324");
  EXPECT_EQ(z->crz, 1);
  EXPECT_EQ(z->gross, 1300);
  ASSERT_FALSE(z->taxes.empty());
  EXPECT_EQ(z->taxes.front().code, "T1800");
  EXPECT_EQ(z->taxes.front().value, 300);
  EXPECT_EQ(record.body.find_first_of("RAZ"), std::string::npos)
      << "a reader finds records by these letters";

  EXPECT_FALSE(state.day_open);
  EXPECT_EQ(state.crz, 1);
  EXPECT_EQ(state.gross_sales(), 0);
  EXPECT_EQ(state.previous_grand_total, 1300);
  EXPECT_EQ(state.day.payments[0], 0);
  EXPECT_EQ(state.day_start_date, "000000");
  EXPECT_EQ(state.movement_date, "150324") << "the reduced day's movement stays readable";
  EXPECT_EQ(state.last_z_date, "150324");
  EXPECT_EQ(run("1E").error, error::kCancelNotAllowed) << "a reduced coupon cannot be cancelled";
  // The next day begins on the next date (the day rules have a table of
  // their own below).
  now.day = 16;
  ok("121             ");
  ok("130");
}

TEST_F(PrinterStateTest, XReadingAndTheManagementReport) {
  ok("241             ");
  EXPECT_EQ(state.day.x_readings, 1);
  EXPECT_EQ(state.coo, 1);
  ok("240             ");
  EXPECT_EQ(state_field_of(state), state_field::kReport);
  Outcome line = run("2A0" + pad_right("RELATORIO DO CAIXA 1", 42));
  ASSERT_EQ(line.error, 0);
  ASSERT_EQ(line.printout.size(), 1u);
  EXPECT_EQ(line.printout.lines()[0], "RELATORIO DO CAIXA 1");
  EXPECT_EQ(run("241             ").error, error::kOutOfSequence);
  ok("2C");
  EXPECT_EQ(state_field_of(state), state_field::kIdle);
  EXPECT_EQ(run("2C").error, error::kNoReport);
  EXPECT_EQ(run("2A0text").error, error::kNoReport);
}

TEST_F(PrinterStateTest, LinkedVoucherAfterACoupon) {
  ok("121             ");
  EXPECT_EQ(run("131").error, error::kNoVoucher) << "no coupon to link to";
  ok("130");
  ok(sale("000005000", "0001000"));
  ok(payment("03", "000000000500"));
  ok(close_with(""));
  ok("131");
  EXPECT_EQ(state_field_of(state), state_field::kVoucher);
  ok("2B0" + pad_right("CARTAO 1234", 42));
  EXPECT_EQ(run("2C").error, error::kNoReport) << "a voucher is no report";
  ok("160" + std::string(168, ' '));
  EXPECT_EQ(state_field_of(state), state_field::kIdle);
  EXPECT_EQ(run("131").error, error::kNoVoucher) << "one voucher per coupon";
  EXPECT_EQ(run("2B0text").error, error::kNoVoucher);
}

TEST_F(PrinterStateTest, NonFiscalEntriesCountAndAdd) {
  ok("121             ");
  ok("29"
     "02"
     "01"
     "000000001500"
     "0" +
     std::string(13, ' '));  // withdrawal 15,00
  ok("29"
     "03"
     "01"
     "000000002000"
     "0" +
     std::string(13, ' '));  // supply 20,00
  ok("29"
     "03"
     "01"
     "000000000100"
     "0" +
     std::string(13, ' '));
  EXPECT_EQ(state.day.nonfiscal_values[1], 1500);
  EXPECT_EQ(state.day.nonfiscal_values[2], 2100);
  EXPECT_EQ(state.day.nonfiscal_counters[2], 2);
  EXPECT_EQ(state.gnf, 3);
  EXPECT_EQ(state.gross_sales(), 0) << "no fiscal sale";
}

TEST_F(PrinterStateTest, NamesTheNameableTotalizers) {
  ok("105" + pad_right("TAXA ENTREGA", 15));
  EXPECT_EQ(state.config.totalizer_names[4], pad_right("TAXA ENTREGA", 15));
  ok("108" + pad_right("GORJETA", 15));
  EXPECT_EQ(state.config.totalizer_names[7], pad_right("GORJETA", 15));
  ok("102" + pad_right("DOACAO", 15));
  EXPECT_EQ(state.config.totalizer_names[5], pad_right("DOACAO", 15)) << "2 counts from 05";
  EXPECT_EQ(state.config.totalizer_names[1], pad_right("SANGRIA", 15)) << "fixed names stay";
  EXPECT_EQ(run("109" + pad_right("X", 15)).error, error::kBadValue);
}

TEST_F(PrinterStateTest, DaylightSavingSwitchesEachWayOnce) {
  ok("081");
  EXPECT_TRUE(state.dst);
  EXPECT_EQ(run("081").error, error::kOutOfSequence);
  ok("080");
  EXPECT_FALSE(state.dst);
}

TEST_F(PrinterStateTest, TheDrawerOpensAndTheNextCouponFindsItShut) {
  ok("121             ");
  ok("26");
  EXPECT_TRUE(state.drawer_open);
  ok("130");
  EXPECT_FALSE(state.drawer_open);
}

TEST_F(PrinterStateTest, PaperOutStopsPrintingButNotTheReads) {
  ok("121             ");
  state.paper_out = true;
  EXPECT_EQ(run("130").error, error::kPaperOut);
  EXPECT_EQ(run("241             ").error, error::kPaperOut);
  EXPECT_EQ(run("25").error, error::kNone);
  EXPECT_EQ(run("2F").error, error::kNone);
  EXPECT_EQ(run("34077").error, error::kNone);
  EXPECT_EQ(run("26").error, error::kNone);
  state.paper_out = false;
  state.mechanism_error = true;
  EXPECT_EQ(run("130").error, error::kMechanism);
}

TEST_F(PrinterStateTest, ChequeIsPrintedWithItsValueInWords) {
  std::string text = "36" + std::string(28, '0') + "16" + "00000123456" +
                     pad_right("FULANO DE TAL", 45) + std::string(25, ' ') +
                     pad_right("SAO PAULO", 20) + "15" + "03" + "24" + pad_right("", 70) +
                     pad_right("REAL", 15) + pad_right("REAIS", 17) + "0" + "14";
  ASSERT_EQ(text.size(), 244u);
  Outcome out = run(text);
  ASSERT_EQ(out.error, 0);
  std::string all;
  for (const std::string& line : out.printout.lines()) all += line + " ";
  EXPECT_NE(all.find("R$ 1.234,56"), std::string::npos) << all;
  EXPECT_NE(all.find("MIL DUZENTOS E TRINTA E QUATRO REAIS E CINQUENTA E SEIS CENTAVOS"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("SAO PAULO, 15 DE MARCO DE 2024"), std::string::npos) << all;
}

// Where the state machine stands before a refused command.
enum class Stage { kFresh, kDayOpen, kSelling, kPaying, kClosedCoupon, kReportOpen };
constexpr const char* kStageNames[] = {"Fresh",  "DayOpen",      "Selling",
                                       "Paying", "ClosedCoupon", "ReportOpen"};

struct Refusal {
  Stage stage;
  std::string text;
  int error;
  friend void PrintTo(const Refusal& r, std::ostream* os) {
    *os << "stage " << static_cast<int>(r.stage) << " \"" << r.text << "\"";
  }
};

class RefusalTest : public PrinterStateTest, public ::testing::WithParamInterface<Refusal> {
 protected:
  void prepare(Stage stage) {
    if (stage == Stage::kFresh) return;
    ok("121             ");
    if (stage == Stage::kReportOpen) return ok("240             ");
    if (stage == Stage::kDayOpen) return;
    ok("130");
    ok(sale("000020000", "0001000"));  // 20,00
    if (stage == Stage::kSelling) return;
    ok(payment("01", "000000001000"));
    if (stage == Stage::kPaying) return;
    ok(payment("01", "000000001000"));
    ok(close_with(""));
  }
};

TEST_P(RefusalTest, RefusesAndChangesNothing) {
  const Refusal& r = GetParam();
  prepare(r.stage);
  StateRows before = encode_state(state);
  std::size_t records = memory.size();
  Outcome out = run(r.text);
  EXPECT_EQ(out.error, r.error) << r.text;
  EXPECT_TRUE(out.printout.empty());
  EXPECT_EQ(encode_state(state), before) << r.text;
  EXPECT_EQ(memory.size(), records);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusalTest,
    ::testing::Values(
        Refusal{Stage::kFresh, "", error::kUnknownCommand},
        Refusal{Stage::kFresh, "99", error::kUnknownCommand},
        Refusal{Stage::kFresh, "130", error::kDayNotOpen},
        Refusal{Stage::kFresh, "221             ", error::kDayNotOpen},
        Refusal{Stage::kFresh,
                "29"
                "02"
                "01"
                "000000001500"
                "0",
                error::kDayNotOpen},
        Refusal{Stage::kFresh, "120", error::kBadValue},
        Refusal{Stage::kFresh, "121   x", error::kWrongLength},
        Refusal{Stage::kDayOpen, "121             ", error::kDayAlreadyOpen},
        Refusal{Stage::kDayOpen, sale("000001000", "0001000"), error::kNoCoupon},
        Refusal{Stage::kDayOpen, payment("01", "000000001000"), error::kNoCoupon},
        Refusal{Stage::kDayOpen, close_with(""), error::kNoCoupon},
        Refusal{Stage::kDayOpen, "1A", error::kNoCoupon},
        Refusal{Stage::kDayOpen, "1D", error::kCancelNotAllowed},
        Refusal{Stage::kDayOpen, "1E", error::kCancelNotAllowed},
        Refusal{Stage::kDayOpen, "2D1", error::kOutOfSequence},
        Refusal{Stage::kDayOpen, "34099", error::kBadValue},
        Refusal{Stage::kDayOpen, "3407", error::kWrongLength},
        Refusal{Stage::kDayOpen,
                "29"
                "su"
                "01"
                "000000001500"
                "0",
                error::kBadValue},
        Refusal{Stage::kDayOpen,
                "29"
                "05"
                "01"
                "000000001500"
                "0",
                error::kBadValue},
        Refusal{Stage::kDayOpen,
                "28"
                "010124"
                "311223"
                "00000000"
                "0",
                error::kBadValue},
        Refusal{Stage::kDayOpen,
                "28"
                "320124"
                "311224"
                "00000000"
                "0",
                error::kBadValue},
        Refusal{Stage::kDayOpen,
                "28"
                "000000000000"
                "0010"
                "0001"
                "1",
                error::kBadValue},
        Refusal{Stage::kSelling, "130", error::kCouponOpen},
        Refusal{Stage::kSelling, "241             ", error::kCouponOpen},
        Refusal{Stage::kSelling, "221             ", error::kCouponOpen},
        Refusal{Stage::kSelling, sale("000001000", "0001000", "ff"), error::kTaxNotProgrammed},
        Refusal{Stage::kSelling, sale("000001000", "0001000", "09"), error::kTaxNotProgrammed},
        Refusal{Stage::kSelling, sale("000001000", "0000000"), error::kBadValue},
        Refusal{Stage::kSelling, sale("0000010x0", "0001000"), error::kBadValue},
        Refusal{Stage::kSelling, sale("000001000", "0001000").substr(0, 60), error::kWrongLength},
        Refusal{Stage::kSelling, item_discount_value("00002000"), error::kBadValue},
        Refusal{Stage::kSelling, close_with(""), error::kOutOfSequence},
        Refusal{Stage::kSelling, payment("07", "000000001000"), error::kBadValue},
        Refusal{Stage::kSelling, payment("31", "000000001000"), error::kBadValue},
        Refusal{Stage::kSelling, payment("01", "000000000000"), error::kBadValue},
        Refusal{Stage::kSelling,
                "1B"
                "000000002000"
                "00000"
                "0",
                error::kBadValue},
        Refusal{Stage::kSelling,
                "1B"
                "000000000100"
                "00000"
                "4",
                error::kBadValue},
        Refusal{Stage::kSelling, "081", error::kCouponOpen},
        Refusal{Stage::kPaying, close_with(""), error::kPaymentIncomplete},
        Refusal{Stage::kPaying, sale("000001000", "0001000"), error::kOutOfSequence},
        Refusal{Stage::kPaying, "1A", error::kOutOfSequence},
        Refusal{Stage::kClosedCoupon, payment("01", "000000001000"), error::kNoCoupon},
        Refusal{Stage::kReportOpen, "130", error::kOutOfSequence},
        Refusal{Stage::kReportOpen, close_with(""), error::kOutOfSequence},
        Refusal{Stage::kReportOpen, "26x", error::kWrongLength}),
    [](const auto& info) {
      return std::string(kStageNames[static_cast<int>(info.param.stage)]) + "_" +
             testing::param_name(info.param.text);
    });

}  // namespace
}  // namespace tamiro::emulator
