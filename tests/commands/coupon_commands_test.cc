// Coupon commands 0, 9, 13, 14, 31, 32, 34, 40, 56 and 72 against the
// scripted printer: the exact printer texts, Status.txt and what is not sent
// after a refusal or a time-out.
#include "commands/coupon_commands.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/printer_replies.h"
#include "tests/support/run_fixture.h"
#include "tests/support/text_pieces.h"

namespace tamiro {
namespace {

using testing::join;
using testing::spaces;
using testing::Texts;
using testing::zeros;

// The scripted printer keeps its sent texts for the whole test, so a test that dispatches several
// commands needs a mark to tell the latest texts from the earlier ones. This fixture adds that
// mark to the shared run fixture.
class CouponCommandsTest : public testing::RunFixture {
 protected:
  // The printer texts sent since the last call.
  Texts new_texts() {
    // Copies the tail after the mark, then moves the mark to the end. If "130" and "25" have been
    // sent and seen_ is 1, the result is "25" and seen_ becomes 2. A second call with nothing sent
    // in between gives an empty list.
    Texts all = printer.texts();
    Texts fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }

 private:
  // Counts texts, not characters, and must not exceed the length of the printer's list. GoogleTest
  // builds a new fixture for each test, so it starts at zero together with a new history.
  std::size_t seen_ = 0;
};

// --- Commands that leave one text for the dispatcher ------------------------

struct OneTextCase {
  // Becomes the last part of the test's name, so it must be unique within the suite and hold
  // nothing but letters, digits and underscores.
  const char* name;
  std::string command;
  std::string sent;
};
// GoogleTest finds this by argument-dependent lookup and shows the case name in a failure instead
// of the bytes of the struct.
void PrintTo(const OneTextCase& c, std::ostream* os) { *os << c.name; }

class CouponOneTextTest : public CouponCommandsTest,
                          public ::testing::WithParamInterface<OneTextCase> {};

// No answer is scripted, so these cases rest on the printer double accepting a text by default.
// Comparing the whole list also proves that nothing else was sent.
TEST_P(CouponOneTextTest, SendsItsText) {
  dispatch(GetParam().command);
  EXPECT_EQ(printer.texts(), Texts{GetParam().sent});
  EXPECT_EQ(status(), "006000000");
}

// The item number loses its first character ("0123" gives "123"). The payment method is read as a
// number, so "05" gives "5" and "xy" gives "0", and 15 characters follow it, even across a "|". A
// message is padded or cut to 168: "Obrigado" has 8 characters and gets 160 blanks. Command 32
// puts 17 characters before its last digit: 12 of amount and five zeros, or 13 zeros and 4 of
// rate. That digit is 0 or 2 for an amount, 1 or 3 for a rate.
INSTANTIATE_TEST_SUITE_P(
    Cases, CouponOneTextTest,
    ::testing::Values(
        OneTextCase{"OpenCoupon", "00|", "130"}, OneTextCase{"CancelCoupon", "13|", "1A"},
        OneTextCase{"CancelItem", "31|0123|", join({"35", "123", spaces(22)})},
        OneTextCase{"CancelItemShortText", "31|01", join({"35", "1", spaces(22)})},
        OneTextCase{"PaymentWithoutLeadingZero", "40|05|000000012345|xx",
                    join({"10", "5", "000000012345|xx"})},
        OneTextCase{"PaymentTwoDigits", "40|12|ABCDEFGHIJKLMNOPQRS",
                    join({"10", "12", "ABCDEFGHIJKLMNO"})},
        OneTextCase{"PaymentNotANumber", "40|xy|000000001000", join({"10", "0", "000000001000"})},
        OneTextCase{"PaymentShortText", "40|0", join({"10", "0"})},
        OneTextCase{"CloseWithMessage", "72|01|xx123456789012|yy",
                    join({"15", "01", "123456789012", "0"})},
        OneTextCase{"CloseShortText", "72|01|xx1234", join({"15", "01", "1234", "0"})},
        OneTextCase{"MessageEmpty", "34|", "1600" + spaces(168)},
        OneTextCase{"MessageNoParameter", "34", "1600" + spaces(168)},
        OneTextCase{"Message", "34|Obrigado|rest", join({"1600", "Obrigado", spaces(160)})},
        OneTextCase{"MessageToTheEnd", "34|Volte sempre",
                    join({"1600", "Volte sempre", spaces(156)})},
        OneTextCase{"MessageCutAt168", "34|" + std::string(200, 'M') + "|",
                    "1600" + std::string(168, 'M')},
        OneTextCase{"DiscountLowerD", "32|d|XX000000001000|",
                    join({"1B", "000000001000", "00000", "0"})},
        OneTextCase{"IncreaseLowerA", "32|a|XX000000002500|",
                    join({"1B", "000000002500", "00000", "2"})},
        OneTextCase{"DiscountRateUpperD", "32|D|1000|", join({"1B", zeros(13), "1000", "1"})},
        OneTextCase{"IncreaseRateUpperA", "32|A|1000|", join({"1B", zeros(13), "1000", "3"})},
        OneTextCase{"OtherKindIsIncreaseRate", "32|x|0250|", join({"1B", zeros(13), "0250", "3"})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CouponCommandsTest, ZeroDiscountOrIncreaseIsAnsweredWithoutThePrinter) {
  for (const char* command :
       {"32|d|XX000000000000|", "32|a|XX000000000000|", "32|D|0000|", "32|A|0000|"}) {
    SCOPED_TRACE(command);
    // The stale content makes sure that the status checked below was written by this command and
    // not left by the one before it in the loop.
    dir.write("Status.txt", "old");
    dispatch(command);
    EXPECT_EQ(status(), "006000000");
  }
  EXPECT_TRUE(printer.frames().empty());
}

// --- Item sale, commands 9 and 56 -------------------------------------------

// A sale command text with its fields at their places.
std::string sale(std::string_view number, std::string_view quantity, std::string_view unit_value,
                 std::string_view discount, std::string_view tax = "FF") {
  // Positions count from 0. The fields after the quantity move with its length: with four
  // characters the unit value starts at 55 and the discount at 64, with seven they start at 58 and
  // 67.
  std::string text(number);
  text += "|7891234567890|";                 // 3-15, "|" at 16
  text += "CAFE TORRADO 500G            |";  // 17-45, "|" at 46
  text += tax;                               // 47-48
  text += '|';
  text += quantity;  // from 50
  text += '|';
  text += unit_value;
  text += '|';
  text += discount;
  text += '|';
  return text;
}

// The start shared by the expected item texts in both forms: 2 + 13 + 29 + 1 = 45 characters. What
// follows it is where the two forms differ.
const std::string kItemHead = join({"14", "7891234567890", "CAFE TORRADO 500G            ", " "});

// The expected list holds one text for a sale without discount and two, item first, for a sale
// with one.
struct SaleCase {
  const char* name;
  std::string command;
  Texts sent;
};
void PrintTo(const SaleCase& c, std::ostream* os) { *os << c.name; }

class CouponSaleTest : public CouponCommandsTest, public ::testing::WithParamInterface<SaleCase> {};

TEST_P(CouponSaleTest, SendsTheItemAndItsDiscount) {
  dispatch(GetParam().command);
  EXPECT_EQ(printer.texts(), GetParam().sent);
  EXPECT_EQ(status(), "006000000");
}

// With "00015" the separator stands at 55, so seven characters from 50 give "00015|0" and eight
// from 58 give "001990|0": the fields are cut by position, not at the separators. "00x5" reads as
// zero and sends no discount, while "  50" reads as 50 and keeps its blanks. The cut to 68
// characters removes just the closing separator, after the discount at 64-67.
INSTANTIATE_TEST_SUITE_P(
    Cases, CouponSaleTest,
    ::testing::Values(
        SaleCase{"ShortQuantityNoDiscount",
                 sale("09", "0001", "00000150", "0000"),
                 {join({kItemHead, "00000150", "0", "0001", "000", zeros(12), "14", "0"})}},
        SaleCase{"ShortQuantityWithDiscount",
                 sale("09", "0002", "00000150", "0050", "II"),
                 {join({kItemHead, "00000150", "0", "0002", "000", zeros(12), "15", "0"}),
                  join({"18", zeros(12), "0050", "1"})}},
        SaleCase{"LongQuantityWithDiscount",
                 sale("09", "0001500", "00001990", "0000000120", "NN"),
                 {join({kItemHead, "00001990", "0", "0001500", zeros(12), "16", "0"}),
                  join({"18", "000", "0000000120", "00000", "0"})}},
        SaleCase{"SecondFormPutsTheZeroInFront",
                 sale("56", "0001", "00000150", "0050"),
                 {join({kItemHead, "0", "00000150", "0001", "000", zeros(12), "14", "1"}),
                  join({"18", zeros(12), "0050", "1"})}},
        SaleCase{"SecondFormLongQuantity",
                 sale("56", "0001500", "00001990", "0"),
                 {join({kItemHead, "0", "00001990", "0001500", zeros(12), "14", "1"})}},
        // A quantity of five characters takes the seven-character form: the
        // quantity is 7 characters from 50, the unit value 8 from 58.
        SaleCase{"FiveCharacterQuantity",
                 sale("09", "00015", "00001990", "0"),
                 {join({kItemHead, "001990|0", "0", "00015|0", zeros(12), "14", "0"})}},
        SaleCase{"SixCharacterQuantity",
                 sale("09", "000015", "00001990", "0"),
                 {join({kItemHead, "0001990|", "0", "000015|", zeros(12), "14", "0"})}},
        // The discount is read as a number to decide, and sent as written.
        SaleCase{"DiscountReadingAsZeroSendsNone",
                 sale("09", "0001", "00000150", "00x5"),
                 {join({kItemHead, "00000150", "0", "0001", "000", zeros(12), "14", "0"})}},
        SaleCase{"DiscountWithLeadingBlanksIsSentAsWritten",
                 sale("09", "0001", "00000150", "  50"),
                 {join({kItemHead, "00000150", "0", "0001", "000", zeros(12), "14", "0"}),
                  join({"18", zeros(12), "  50", "1"})}},
        SaleCase{"LowerCaseTaxCodeIsNotTranslated",
                 sale("09", "0001", "00000150", "0", "ff"),
                 {join({kItemHead, "00000150", "0", "0001", "000", zeros(12), "ff", "0"})}},
        SaleCase{"OtherTaxCodeUnchanged",
                 sale("09", "0001", "00000150", "0", "T1"),
                 {join({kItemHead, "00000150", "0", "0001", "000", zeros(12), "T1", "0"})}},
        SaleCase{"DiscountRunsToTheEndOfTheText",
                 sale("09", "0001", "00000150", "0050").substr(0, 68),
                 {join({kItemHead, "00000150", "0", "0001", "000", zeros(12), "14", "0"}),
                  join({"18", zeros(12), "0050", "1"})}},
        SaleCase{"DiscountOfFourteenCharacters",
                 sale("09", "0001", "00000150", "00000000000050"),
                 {join({kItemHead, "00000150", "0", "0001", "000", zeros(12), "14", "0"}),
                  join({"18", zeros(12), "00000000000050", "1"})}},
        SaleCase{"ShortTextGivesAShortItemText",
                 "09|123",
                 {join({"14", "123", " ", "0", zeros(12), "0"})}}),
    [](const auto& info) { return std::string(info.param.name); });

// After the 45 characters of the head come 8 of unit value, one zero before or after it, 7 of
// quantity, 12 zeros, 2 of tax code and a last digit: 76. A quantity of four characters reaches 7
// through three added zeros.
TEST_F(CouponCommandsTest, ItemTextHasSeventySixCharactersAtFullWidth) {
  for (const char* number : {"09", "56"}) {
    for (const char* quantity : {"0001", "0001000"}) {
      SCOPED_TRACE(std::string(number) + " " + quantity);
      dispatch(sale(number, quantity, "00000150", "0"));
      // One printer serves the four passes, so the size check has to look at this pass's texts
      // alone.
      Texts sent = new_texts();
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].size(), 76u);
    }
  }
}

// Fifteen characters are one too many for the discount: the case with fourteen above is still
// sent. The refusal comes before the item goes out, so no item is sold without the discount asked
// for.
TEST_F(CouponCommandsTest, OverlongQuantityOrDiscountRefusesTheSale) {
  for (const std::string& command :
       {sale("09", std::string(15, '1'), "00000150", "0"),
        sale("56", "0001", "00000150", std::string(15, '5')),
        sale("09", "0001500", "00000150", "000000000000050"),
        // No separator at all after the quantity: it runs to the end.
        std::string("09|7891234567890|CAFE TORRADO 500G            |FF|") + std::string(40, '1')}) {
    SCOPED_TRACE(command);
    dispatch(command);
    EXPECT_EQ(status(), "006000001");
  }
  EXPECT_TRUE(printer.frames().empty());
}

// The count of one is the point here: a second text would ask for a discount on an item the
// printer did not sell.
TEST_F(CouponCommandsTest, RefusedItemSendsNoDiscount) {
  printer.answer("09");  // maps to 006000001
  dispatch(sale("09", "0001", "00000150", "0050"));
  EXPECT_EQ(printer.texts().size(), 1u);
  EXPECT_EQ(status(), "006000001");
}

// A NAK carries no status bytes to translate, so the status is the short "021" and not a
// nine-digit code.
TEST_F(CouponCommandsTest, NakedItemSendsNoDiscount) {
  printer.nak();
  dispatch(sale("56", "0001", "00000150", "0050"));
  EXPECT_EQ(printer.texts().size(), 1u);
  EXPECT_EQ(status(), "021");
}

// The item did go out and may have been registered, but without an answer it does not count as
// accepted, so the discount is held back.
TEST_F(CouponCommandsTest, TimedOutItemSendsNoDiscount) {
  printer.silence();
  dispatch(sale("09", "0001", "00000150", "0050"));
  EXPECT_EQ(printer.texts().size(), 1u);
  EXPECT_EQ(status(), "006016001");
}

// The status equals that of a time-out. The empty frame list is what shows that nothing left the
// PC with CTS off.
TEST_F(CouponCommandsTest, ItemNotTakenByThePrinterSendsNothingMore) {
  printer.set_cts(false);
  dispatch(sale("09", "0001", "00000150", "0050"));
  EXPECT_TRUE(printer.frames().empty());
  EXPECT_EQ(status(), "006016001");
}

// The item was accepted first, so this failure status speaks for the discount alone and does not
// mean that the item was refused.
TEST_F(CouponCommandsTest, RefusedDiscountLeavesTheReadersStatus) {
  printer.answer("00").answer("05");
  dispatch(sale("09", "0001", "00000150", "0050"));
  EXPECT_EQ(printer.texts().size(), 2u);
  EXPECT_EQ(status(), "006005001");
}

// --- Command 14 --------------------------------------------------------------

// The data of a "25" status reply whose state field (from position 18) is
// `state`.
std::string status_reply(std::string_view state) {
  testing::StatusReply reply;
  reply.state = state;
  return reply.data();
}

// The state "10" starts with the same digit as "1" but closes with "1D", so the field has to be
// taken whole and not by its first character.
TEST_F(CouponCommandsTest, CloseChoosesByTheStateField) {
  struct Case {
    const char* state;
    const char* close;
  };
  for (const Case& c : {Case{"1", "1E"}, Case{"10", "1D"}, Case{"20", "1D"}, Case{"0", "1D"}}) {
    SCOPED_TRACE(c.state);
    // Answers are used in the order queued: the reply data for the "25" query, then "00" for the
    // closing text.
    printer.answer_data(status_reply(c.state)).answer("00");
    dispatch("14|");
    EXPECT_EQ(new_texts(), (Texts{"25", c.close}));
    EXPECT_EQ(status(), "006000000");
  }
}

TEST_F(CouponCommandsTest, CloseReportsTheRefusalOfItsSecondText) {
  printer.answer_data(status_reply("1")).answer("16");
  dispatch("14|");
  EXPECT_EQ(printer.texts(), (Texts{"25", "1E"}));
  EXPECT_EQ(status(), "006001001");
}

// Without a state there is nothing to choose the closing text by, so neither "1E" nor "1D" may
// follow the query.
TEST_F(CouponCommandsTest, CloseStopsWhenTheStatusQueryFails) {
  printer.nak();
  dispatch("14|");
  EXPECT_EQ(new_texts(), Texts{"25"});
  EXPECT_EQ(status(), "021");

  // A time-out after an accepted exchange of the same run is still no
  // acceptance.
  printer.answer("00").silence();
  // This command uses up the "00" and leaves the silence for the query of command 14. The earlier
  // call of new_texts() keeps the first "25" out of the list compared below.
  dispatch("00|");
  dispatch("14|");
  EXPECT_EQ(new_texts(), (Texts{"130", "25"}));
  EXPECT_EQ(status(), "006016001");
}

// A code must match in both letters and in case. Anything else, even a single "F", comes back
// unchanged and not padded.
TEST(TaxCode, TranslatesOnlyTheThreeUpperCaseCodes) {
  EXPECT_EQ(translate_tax_code("FF"), "14");
  EXPECT_EQ(translate_tax_code("II"), "15");
  EXPECT_EQ(translate_tax_code("NN"), "16");
  EXPECT_EQ(translate_tax_code("Ff"), "Ff");
  EXPECT_EQ(translate_tax_code("01"), "01");
  EXPECT_EQ(translate_tax_code("F"), "F");
}

}  // namespace
}  // namespace tamiro
