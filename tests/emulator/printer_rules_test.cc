// The rules a fiscal printer keeps and the emulator enforces: the fiscal
// day on the printer's clock, the registers that never wrap, the longest
// text each command takes, and a damaged fiscal memory. Each rule is a
// table of cases; every refusal leaves the state as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "emulator/printer_state.h"
#include "emulator/state_codec.h"
#include "emulator/text_format.h"
#include "tests/support/param_name.h"

namespace tamiro::emulator {
namespace {

// The trailing blanks belong to the command: TextWidthsTest takes these texts as they stand and
// refuses them with one blank more.
constexpr std::string_view kStartDay = "121             ";
constexpr std::string_view kZ = "221             ";
constexpr std::string_view kX = "241             ";

// Price and quantity have three decimals: 000001000 times 0001000 is 1,000 x 1,000, a total of
// 1,00, or 100 in the cents of a payment. The 01 near the end names the tax rate, which the tests
// below find in slot 0. Price and quantity must be passed at full width, since only the code and
// the description are padded here.
std::string sale(std::string_view price9 = "000001000", std::string_view qty7 = "0001000") {
  return "14" + pad_right("7890000000001", 13) + pad_right("ITEM", 29) + " " + std::string(price9) +
         std::string(qty7) + "000000000000" + "01" + "0";
}
// The default value has two decimals, 10,00. The 03 after the command number is the totalizer,
// counted from one: the limit case below primes nonfiscal_values[2] for it.
std::string supply(std::string_view value12 = "000000001000") {
  return "290301" + std::string(value12) + "0" + std::string(13, ' ');
}

DateTime march(int day, int hour = 10) { return DateTime{2024, 3, day, hour, 0, 0}; }

// One command at a moment of the printer's clock.
struct Step {
  int day;  // of March 2024
  std::string text;
};

Outcome run_at(FiscalState& state, VectorFiscalMemory& memory, const Step& step) {
  return execute(state, memory, step.text, march(step.day));
}

struct DayCase {
  std::string name;
  std::vector<Step> before;  // each carried out
  Step command;
  int error;
  // As the cases below have it: '1' with no day started, '3' with one open, also while its Z is
  // pending, and '4' after the Z until the date changes.
  char position_10;  // of the "25" status after the command
};

// GoogleTest prints a parameter through this operator, so a failing case shows its name and not
// its raw bytes.
std::ostream& operator<<(std::ostream& out, const DayCase& c) { return out << c.name; }

class DayRulesTest : public ::testing::TestWithParam<DayCase> {};

// The status is read last and on the command's own date, because position 10 depends on the clock
// as well as on the state: a day closed on the 15th reads '4' that day and '1' on the 16th.
TEST_P(DayRulesTest, TheDayBelongsToItsDate) {
  const DayCase& c = GetParam();
  FiscalState state;
  VectorFiscalMemory memory;
  for (const Step& step : c.before) {
    // A step that fails ends the case here, so the command is not judged from a state the table
    // did not mean.
    ASSERT_EQ(run_at(state, memory, step).error, error::kNone) << step.text << " on " << step.day;
  }
  FiscalState before = state;
  Outcome out = run_at(state, memory, c.command);
  EXPECT_EQ(out.error, c.error);
  if (out.error != error::kNone) {
    // The states are compared in their encoded form, so a change shows only as far as encode_state
    // writes it; a field it left out would go unnoticed here.
    EXPECT_EQ(encode_state(state), encode_state(before)) << "a refusal changes nothing";
  }
  Outcome status = execute(state, memory, "25", march(c.command.day));
  ASSERT_GT(status.data.size(), 2u);
  EXPECT_EQ(status.data[2], c.position_10) << "status position 10 (data offset 2)";
}

// Step holds a std::string, and a string_view does not convert to one implicitly, hence these
// copies.
const std::string kStart(kStartDay);
const std::string kReduce(kZ);

// Where two rules could answer, the table fixes which one does: on the 16th, with the 15th still
// open, a start is refused for the pending Z and not as already open. A date before the day's
// start counts as pending too, as the 14th shows. A coupon open past midnight can still be paid
// but takes no new item.
INSTANTIATE_TEST_SUITE_P(
    Day, DayRulesTest,
    ::testing::Values(
        DayCase{"a coupon on the day's date", {{15, kStart}}, {15, "130"}, 0, '3'},
        DayCase{"no day started: a coupon", {}, {15, "130"}, error::kDayNotOpen, '1'},
        DayCase{"no day started: a Z", {}, {15, kReduce}, error::kDayNotOpen, '1'},
        DayCase{"a second start on the same date",
                {{15, kStart}},
                {15, kStart},
                error::kDayAlreadyOpen,
                '3'},
        // The morning after a day without a Z.
        DayCase{
            "next date, Z pending: a coupon", {{15, kStart}}, {16, "130"}, error::kZPending, '3'},
        DayCase{"next date, Z pending: a supply",
                {{15, kStart}},
                {16, supply()},
                error::kZPending,
                '3'},
        DayCase{"next date, Z pending: a start of day",
                {{15, kStart}},
                {16, kStart},
                error::kZPending,
                '3'},
        DayCase{
            "next date, Z pending: the X reading", {{15, kStart}}, {16, std::string(kX)}, 0, '3'},
        DayCase{"next date, Z pending: the Z itself", {{15, kStart}}, {16, kReduce}, 0, '1'},
        DayCase{"a pending Z made: the new day starts at once",
                {{15, kStart}, {16, kReduce}},
                {16, kStart},
                0,
                '3'},
        DayCase{"a coupon open past midnight takes no item",
                {{15, kStart}, {15, "130"}},
                {16, sale()},
                error::kZPending,
                '3'},
        DayCase{"a coupon open past midnight is paid",
                {{15, kStart}, {15, "130"}, {15, sale()}},
                {16, "15010000000001000"},
                0,
                '3'},
        DayCase{"a clock set back before the day's start",
                {{15, kStart}},
                {14, "130"},
                error::kZPending,
                '3'},
        // A sale after the day's Z.
        DayCase{"after the day's Z: a coupon",
                {{15, kStart}, {15, kReduce}},
                {15, "130"},
                error::kDayClosed,
                '4'},
        DayCase{"after the day's Z: a supply",
                {{15, kStart}, {15, kReduce}},
                {15, supply()},
                error::kDayClosed,
                '4'},
        DayCase{"after the day's Z: a new day",
                {{15, kStart}, {15, kReduce}},
                {15, kStart},
                error::kDayClosed,
                '4'},
        DayCase{"after the day's Z: a second Z",
                {{15, kStart}, {15, kReduce}},
                {15, kReduce},
                error::kDayClosed,
                '4'},
        DayCase{"after the day's Z: the X reading",
                {{15, kStart}, {15, kReduce}},
                {15, std::string(kX)},
                0,
                '4'},
        DayCase{"after the day's Z: the next date starts a day",
                {{15, kStart}, {15, kReduce}},
                {16, kStart},
                0,
                '3'},
        DayCase{"after the day's Z: the next date without a day",
                {{15, kStart}, {15, kReduce}},
                {16, "130"},
                error::kDayNotOpen,
                '1'}),
    [](const auto& info) { return testing::param_name(info.param.name); });

// The Z is made two days late: the movement stays on the 15th, the day that was started, while the
// record in the fiscal memory begins with the 17th, the date of the Z. Both are written as day,
// month and two-digit year.
TEST(DayRules, TheZOfAPendingDayKeepsItsMovementDateAndIsDatedWhenMade) {
  FiscalState state;
  VectorFiscalMemory memory;
  ASSERT_EQ(run_at(state, memory, {15, kStart}).error, 0);
  ASSERT_EQ(run_at(state, memory, {17, kReduce}).error, 0);
  EXPECT_EQ(state.movement_date, "150324");
  EXPECT_EQ(memory.records().back().body.substr(0, 6), "170324");
}

// Registers never wrap: a command that would carry one past the digits of
// its field is refused with 30 and changes nothing.
struct LimitCase {
  std::string name;
  // Called after the start of day and before the steps below, so it changes an open day directly
  // and the steps add to these values.
  std::function<void(FiscalState&)> prime;  // a state near the limit
  std::vector<std::string> before;          // carried out first
  std::string text;
};

std::ostream& operator<<(std::ostream& out, const LimitCase& c) { return out << c.name; }

class RegisterLimitsTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(RegisterLimitsTest, AValueThatWouldOverflowIsRefused) {
  const LimitCase& c = GetParam();
  FiscalState state;
  VectorFiscalMemory memory;
  ASSERT_EQ(execute(state, memory, kStartDay, march(15)).error, 0);
  c.prime(state);
  for (const std::string& text : c.before) {
    ASSERT_EQ(execute(state, memory, text, march(15)).error, 0) << text;
  }
  FiscalState before = state;
  EXPECT_EQ(execute(state, memory, c.text, march(15)).error, error::kOverflow);
  EXPECT_EQ(encode_state(state), encode_state(before));
}

// The largest value of 14 digits. The cases that fill a register by hand stop 5 below its limit;
// sale() then adds 100, which is 95 too many.
constexpr std::int64_t kMax14 = 99'999'999'999'999;

// A coupon of the fifty largest items, 499.999.949.500,00: the most its
// payments (fifty of 12 digits) can carry.
std::vector<std::string> largest_coupon() {
  std::vector<std::string> texts = {"130"};
  texts.insert(texts.end(), 50, sale("999999999", "9999999"));
  return texts;
}

// After the largest coupon another item would still fit 14 digits, so what refuses it is the reach
// of fifty payments; the small item of 51.000,00 is just over the 50.499,50 left. One more X
// reading after 9999 would need a fifth digit. In the payment method's case the payment itself is
// taken and the refusal comes with the closing text, because that is where the payment is added to
// its register.
INSTANTIATE_TEST_SUITE_P(
    Limits, RegisterLimitsTest,
    ::testing::Values(LimitCase{"the grand total past 17 digits",
                                [](FiscalState& s) {
                                  // Both totals move together: the day's gross sales are the
                                  // difference between them, here nil, so the 17 digits of the
                                  // grand total are what the sale exceeds. The next case moves one
                                  // alone and meets the day's 14 digits instead.
                                  s.grand_total = s.previous_grand_total =
                                      99'999'999'999'999'999 - 5;
                                },
                                {"130"},
                                sale()},
                      LimitCase{"the day's gross sales past 14 digits",
                                [](FiscalState& s) { s.grand_total = kMax14 - 5; },
                                {"130"},
                                sale()},
                      LimitCase{"a tax slot past 14 digits",
                                [](FiscalState& s) {
                                  s.day.slots[0] = kMax14 - 5;
                                  // With the previous total at zero this makes the day's gross
                                  // 1000, far under its own limit, so the slot is what refuses the
                                  // sale.
                                  s.grand_total = 1000;
                                },
                                {"130"},
                                sale()},
                      LimitCase{"the coupon's total by an increase", [](FiscalState&) {},
                                largest_coupon(), "1B999999999999000002"},
                      LimitCase{"an item past what fifty payments carry", [](FiscalState&) {},
                                largest_coupon(), sale("999999999", "9999999")},
                      LimitCase{"a small item past what fifty payments carry", [](FiscalState&) {},
                                largest_coupon(), sale("051000000", "0001000")},
                      LimitCase{
                          "a non-fiscal totalizer past 13 digits",
                          [](FiscalState& s) { s.day.nonfiscal_values[2] = 9'999'999'999'999 - 5; },
                          {},
                          supply()},
                      LimitCase{"the cancellations past 14 digits",
                                [](FiscalState& s) { s.day.cancellations = kMax14 - 5; },
                                {"130", sale()},
                                "1A"},
                      LimitCase{"a payment method's register past 14 digits",
                                [](FiscalState& s) { s.day.payments[0] = kMax14 - 5; },
                                {"130", sale(),
                                 "1501000000001000"
                                 "0"},
                                "1600" + std::string(168, ' ')},
                      LimitCase{"the X readings past 4 digits",
                                [](FiscalState& s) { s.day.x_readings = 9999; },
                                {},
                                std::string(kX)}),
    [](const auto& info) { return testing::param_name(info.param.name); });

// The counters at their last numbers: COO and GNF start again at 000001,
// so a printer at its millionth document goes on (its day closes); CRZ's
// last is the fiscal memory's last reduction, after which no day starts
// (it could never be closed).
struct CounterCase {
  std::string name;
  std::vector<std::string> before;          // carried out first
  // Runs after the steps, unlike the prime of the limit cases: a full CRZ set earlier would
  // already refuse the start of day that some cases need, and the documents among the steps move
  // COO themselves.
  std::function<void(FiscalState&)> prime;  // then the counters set
  std::string text;
  int error;
  // The start of day takes no COO, so a case that has only started a day still expects 0 there
  // when its command is refused.
  int coo, gnf, crz;  // after the command
};

std::ostream& operator<<(std::ostream& out, const CounterCase& c) { return out << c.name; }

class CountersTest : public ::testing::TestWithParam<CounterCase> {};

// Method 01 with 000000000100, which is 1,00: exactly the one item of sale(), so no change is due
// and the coupon can be closed.
const std::string kPaid = "15010000000001000";
const std::string kClose = "1600" + std::string(168, ' ');
// Built from kPaid and kClose, so it has to stay below them: strings at namespace scope are set up
// in the order they are written.
const std::vector<std::string> kClosedCoupon = {std::string(kStartDay), "130", sale(), kPaid,
                                                kClose};

void at_last_coo(FiscalState& s) { s.coo = kLastCoo; }

// The three counters are compared whatever the outcome. Then a refusal must leave the state
// untouched, while a new COO must also stand on the paper with its six digits, as COO:000001 after
// 999999.
TEST_P(CountersTest, StartAgainAfterTheirLastNumberOrSayTheMemoryIsFull) {
  const CounterCase& c = GetParam();
  FiscalState state;
  VectorFiscalMemory memory;
  for (const std::string& text : c.before) {
    ASSERT_EQ(execute(state, memory, text, march(15)).error, 0) << text;
  }
  c.prime(state);
  FiscalState before = state;
  Outcome out = execute(state, memory, c.text, march(15));
  EXPECT_EQ(out.error, c.error);
  EXPECT_EQ(state.coo, c.coo);
  EXPECT_EQ(state.gnf, c.gnf);
  EXPECT_EQ(state.crz, c.crz);
  if (out.error != 0) {
    EXPECT_EQ(encode_state(state), encode_state(before)) << "a refusal changes nothing";
  } else if (state.coo != before.coo) {
    std::string printed;
    for (const std::string& line : out.printout.lines()) printed += line + "\n";
    EXPECT_NE(printed.find("COO:" + digits(state.coo, 6)), std::string::npos) << printed;
  }
}

// After 999999 comes 1, not 0. The table also shows which document moves which counter: a
// management report takes a COO and leaves GNF alone, a supply takes both, and the voucher linked
// to coupon 1 becomes COO 2 with GNF 1. With CRZ one below its last the Z is still made; at the
// last, a start of day and a Z are both refused, but the X reading goes on.
INSTANTIATE_TEST_SUITE_P(
    Counters, CountersTest,
    ::testing::Values(
        CounterCase{
            "a coupon after COO 999999", {std::string(kStartDay)}, at_last_coo, "130", 0, 1, 0, 0},
        CounterCase{"the Z after COO 999999 closes the day",
                    {std::string(kStartDay)},
                    at_last_coo,
                    std::string(kZ),
                    0,
                    1,
                    0,
                    1},
        CounterCase{"an X reading after COO 999999", {}, at_last_coo, std::string(kX), 0, 1, 0, 0},
        CounterCase{"a management report after COO 999999",
                    {},
                    at_last_coo,
                    "240             ",
                    0,
                    1,
                    0,
                    0},
        CounterCase{"the last coupon's cancellation after COO 999999", kClosedCoupon, at_last_coo,
                    "1E", 0, 1, 0, 0},
        CounterCase{"a fiscal memory reading after COO 999999",
                    {},
                    at_last_coo,
                    "28150324150324000000000",
                    0,
                    1,
                    0,
                    0},
        CounterCase{"a supply after COO and GNF 999999",
                    {std::string(kStartDay)},
                    [](FiscalState& s) { s.coo = s.gnf = kLastGnf; },
                    supply(),
                    0,
                    1,
                    1,
                    0},
        CounterCase{"a linked voucher after GNF 999999", kClosedCoupon,
                    [](FiscalState& s) { s.gnf = kLastGnf; }, "131", 0, 2, 1, 0},
        CounterCase{"the last Z the fiscal memory takes",
                    {std::string(kStartDay)},
                    [](FiscalState& s) { s.crz = kLastCrz - 1; },
                    std::string(kZ),
                    0,
                    1,
                    0,
                    kLastCrz},
        CounterCase{"no day starts once the memory took its last Z",
                    {},
                    [](FiscalState& s) { s.crz = kLastCrz; },
                    std::string(kStartDay),
                    error::kFiscalMemoryFull,
                    0,
                    0,
                    kLastCrz},
        CounterCase{"no Z beyond the memory's last",
                    {std::string(kStartDay)},
                    [](FiscalState& s) { s.crz = kLastCrz; },
                    std::string(kZ),
                    error::kFiscalMemoryFull,
                    0,
                    0,
                    kLastCrz},
        CounterCase{"the X reading with the memory full",
                    {},
                    [](FiscalState& s) { s.crz = kLastCrz; },
                    std::string(kX),
                    0,
                    1,
                    0,
                    kLastCrz}),
    [](const auto& info) { return testing::param_name(info.param.name); });

// The clock's years are those its two-digit dates hold, 1980-2079: beyond
// them the fiscal work is refused with 75 (the date would read as one of
// the first years), and the reads show the clock held at its bound.
struct ClockCase {
  std::string name;
  DateTime now;
  std::string text;
  int error;
  // Empty when the case does not look at the reply. The field holds day, month, year, hour, minute
  // and second, two digits each.
  std::string clock;  // the "25" reply's clock field, for a read
};

std::ostream& operator<<(std::ostream& out, const ClockCase& c) { return out << c.name; }

class ClockBoundsTest : public ::testing::TestWithParam<ClockCase> {};

// Each case begins with a fresh printer and no day started. A Z in that state would otherwise be
// refused as day not open, so the answer 75 for it in 2080 also shows that the clock is checked
// first.
TEST_P(ClockBoundsTest, TheFiscalWorkStopsOutsideTheYearsTheDatesHold) {
  const ClockCase& c = GetParam();
  FiscalState state;
  VectorFiscalMemory memory;
  FiscalState before = state;
  Outcome out = execute(state, memory, c.text, c.now);
  EXPECT_EQ(out.error, c.error);
  if (out.error != 0) {
    EXPECT_EQ(encode_state(state), encode_state(before));
  }
  if (!c.clock.empty()) {
    // Field 10 of the status: after the tenth "\".
    std::size_t at = 0;
    // The loop has to stop at npos: npos + 1 wraps to 0, and the next round would start over from
    // the front of the data and land on a wrong field. As the search begins at offset 1, a
    // separator in the very first character would not be counted.
    for (int k = 0; k < 10 && at != std::string::npos; ++k) at = out.data.find('\\', at + 1);
    ASSERT_NE(at, std::string::npos) << out.data;
    EXPECT_EQ(out.data.substr(at + 1, 12), c.clock);
  }
}

// The bounds are tried at their edges: 23:59 on 31/12/2079 starts a day and the midnight after it
// does not. A held clock repeats the bound, so June 2080 reads as the last second of 2079, and
// 1979 gives the same digits as the first moment of 1980.
INSTANTIATE_TEST_SUITE_P(
    Clock, ClockBoundsTest,
    ::testing::Values(
        ClockCase{"the last minute of 2079 starts a day", {2079, 12, 31, 23, 59, 0}, kStart, 0, ""},
        ClockCase{"2080 starts no day", {2080, 1, 1, 0, 0, 0}, kStart, error::kClockOutOfRange, ""},
        ClockCase{"2080 makes no Z", {2080, 1, 1, 0, 0, 0}, kReduce, error::kClockOutOfRange, ""},
        ClockCase{"2080 prints no X reading",
                  {2080, 6, 1, 10, 0, 0},
                  std::string(kX),
                  error::kClockOutOfRange,
                  ""},
        ClockCase{"2080 still reads the status, its clock held",
                  {2080, 6, 1, 10, 0, 0},
                  "25",
                  0,
                  "311279235959"},
        ClockCase{
            "1979 starts no day", {1979, 12, 31, 23, 0, 0}, kStart, error::kClockOutOfRange, ""},
        ClockCase{"1979 still reads the status, its clock held",
                  {1979, 12, 31, 23, 0, 0},
                  "25",
                  0,
                  "010180000000"},
        ClockCase{
            "the first moment of 1980 reads", {1980, 1, 1, 0, 0, 0}, "25", 0, "010180000000"}),
    [](const auto& info) { return testing::param_name(info.param.name); });

// The documents' own rules: the last coupon is cancelled only while it is
// the last document (its linked voucher aside) and on its own day; change
// comes only from the methods that give it (cash and cheque); the coupon's
// last payment pays what is left.
struct DocumentCase {
  std::string name;
  std::vector<Step> before;  // each carried out
  Step command;
  int error;
};

std::ostream& operator<<(std::ostream& out, const DocumentCase& c) { return out << c.name; }

class DocumentRulesTest : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(DocumentRulesTest, AsAFiscalPrinterKeepsThem) {
  const DocumentCase& c = GetParam();
  FiscalState state;
  VectorFiscalMemory memory;
  for (const Step& step : c.before) {
    ASSERT_EQ(run_at(state, memory, step).error, error::kNone) << step.text << " on " << step.day;
  }
  FiscalState before = state;
  EXPECT_EQ(run_at(state, memory, c.command).error, c.error);
  if (c.error != error::kNone) {
    EXPECT_EQ(encode_state(state), encode_state(before));
  }
}

// The value is in cents and must come at its full 12 digits: 000000001000 pays 10,00. The methods
// used below are 01 cash, 02 cheque, 03 credit card and 04 debit card.
std::string pay(std::string_view method, std::string_view value12) {
  return "15" + std::string(method) + std::string(value12) + "0";
}

// A closed coupon of 10,00 on the 15th, paid in cash.
std::vector<Step> closed_coupon(std::vector<Step> after = {}) {
  std::vector<Step> steps = {{15, kStart},
                             {15, "130"},
                             {15, sale("000010000")},
                             {15, pay("01", "000000001000")},
                             {15, "1600" + std::string(168, ' ')}};
  // The extra steps follow the closing, so they are what stands between the coupon and its
  // cancellation.
  steps.insert(steps.end(), after.begin(), after.end());
  return steps;
}

// A coupon of 10,00 on the 15th, paid `paid` of it so far in cash.
std::vector<Step> coupon_to_pay(std::vector<Step> paid = {}) {
  std::vector<Step> steps = {{15, kStart}, {15, "130"}, {15, sale("000010000")}};
  steps.insert(steps.end(), paid.begin(), paid.end());
  return steps;
}

// Dated the 15th like the coupon; the case for the next date writes its own step.
const Step kCancelLast{15, "1E"};

// Each payment is 0,01, so 49 of them leave one payment and 9,51 of a coupon of 10,00.
std::vector<Step> small_payments(int count) {
  std::vector<Step> steps;
  for (int k = 0; k < count; ++k) steps.push_back({15, pay("01", "000000000001")});
  return steps;
}

// A linked voucher or a cheque in between leaves the coupon cancellable; the other documents tried
// here do not. On the next date the answer is that the cancellation is not allowed, not the
// pending Z a new coupon would get. After 4,00 in cash a debit card of 6,00 settles the rest, and
// 6,01 is refused for the 0,01 of change. As fiftieth payment 9,51 is enough, while 9,50 would
// leave 0,01 that no further payment could cover.
INSTANTIATE_TEST_SUITE_P(
    Documents, DocumentRulesTest,
    ::testing::Values(
        DocumentCase{"the last coupon cancelled at once", closed_coupon(), kCancelLast, 0},
        DocumentCase{"the last coupon cancelled after its linked voucher",
                     closed_coupon({{15, "131"},
                                    {15, "2B0" + std::string(42, 'X')},
                                    {15, "160" + std::string(168, ' ')}}),
                     kCancelLast, 0},
        DocumentCase{"the last coupon cancelled after a cheque",
                     closed_coupon({{15, "36" + std::string(30, '0') + "00000001000" +
                                             std::string(201, ' ')}}),
                     kCancelLast, 0},
        DocumentCase{"not after an X reading", closed_coupon({{15, std::string(kX)}}), kCancelLast,
                     error::kCancelNotAllowed},
        DocumentCase{"not after a supply", closed_coupon({{15, supply()}}), kCancelLast,
                     error::kCancelNotAllowed},
        DocumentCase{"not after a management report",
                     closed_coupon({{15, "240             "},
                                    {15, "2A0" + std::string(42, 'X')},
                                    {15, "2C"}}),
                     kCancelLast, error::kCancelNotAllowed},
        DocumentCase{"not after an authentication",
                     closed_coupon({{15, "30" + std::string(80, ' ')}}), kCancelLast,
                     error::kCancelNotAllowed},
        DocumentCase{"not after a fiscal memory reading",
                     closed_coupon({{15, "28150324150324000000000"}}), kCancelLast,
                     error::kCancelNotAllowed},
        DocumentCase{"not on the next date, its Z pending",
                     closed_coupon(),
                     {16, "1E"},
                     error::kCancelNotAllowed},
        DocumentCase{"change from cash", coupon_to_pay(), {15, pay("01", "000000005000")}, 0},
        DocumentCase{"change from a cheque", coupon_to_pay(), {15, pay("02", "000000005000")}, 0},
        DocumentCase{"no change from a credit card",
                     coupon_to_pay(),
                     {15, pay("03", "000000005000")},
                     error::kNoChange},
        DocumentCase{"a debit card for the rest",
                     coupon_to_pay({{15, pay("01", "000000000400")}}),
                     {15, pay("04", "000000000600")},
                     0},
        DocumentCase{"a debit card for more than the rest",
                     coupon_to_pay({{15, pay("01", "000000000400")}}),
                     {15, pay("04", "000000000601")},
                     error::kNoChange},
        DocumentCase{"the fiftieth payment pays the rest",
                     coupon_to_pay(small_payments(49)),
                     {15, pay("03", "000000000951")},
                     0},
        DocumentCase{"the fiftieth payment short of the rest",
                     coupon_to_pay(small_payments(49)),
                     {15, pay("01", "000000000950")},
                     error::kPaymentIncomplete}),
    [](const auto& info) { return testing::param_name(info.param.name); });

// A tax rate has one name on the paper, the one the readings of the
// fiscal memory are written with: the kind, two digits, two decimals.
TEST(RateNames, OneFormOnTheCouponAndInTheReports) {
  FiscalState state;
  // 350 is 3,50%, in slot 0, the one sale() names. The S05,00% looked for below comes from the
  // rates a new state already has.
  state.config.tax_rates[0] = {'T', 350};
  VectorFiscalMemory memory;
  std::string paper;
  // A braced list in a loop needs one type for its elements, hence the std::string around the
  // literals. The memory reading comes last because it asks for the 15th, whose record the Z
  // before it has just written.
  for (const std::string& text :
       {std::string(kStartDay), std::string("130"), sale(), std::string("15010000000001000"),
        "1600" + std::string(168, ' '), std::string(kX), std::string(kZ),
        std::string("28150324150324000000000")}) {
    Outcome out = execute(state, memory, text, march(15));
    ASSERT_EQ(out.error, 0) << text;
    for (const std::string& line : out.printout.lines()) paper += line + "\n";
  }
  std::size_t named = 0;
  for (std::size_t at = paper.find("T03,50%"); at != std::string::npos;
       at = paper.find("T03,50%", at + 1)) {
    ++named;
  }
  // The count is exact, so a document that left the rate out and one that printed it twice would
  // both fail.
  EXPECT_EQ(named, 4u) << "the item, the X reading, the Z and the fiscal memory reading\n" << paper;
  EXPECT_NE(paper.find("S05,00%"), std::string::npos) << paper;
  // Spellings the paper must not have: the rate without its leading zero, and the bare digits
  // without the comma.
  for (std::string_view other : {"T3,50%", "T0350", "S5,00%"}) {
    EXPECT_EQ(paper.find(other), std::string::npos) << other << "\n" << paper;
  }
}

// The items cost 1,00 each, so the coupon's total stays far below the register limits and only the
// number of items can refuse the next one.
TEST(CouponLimits, A999ItemCouponIsFull) {
  FiscalState state;
  VectorFiscalMemory memory;
  ASSERT_EQ(execute(state, memory, kStartDay, march(15)).error, 0);
  ASSERT_EQ(execute(state, memory, "130", march(15)).error, 0);
  for (int k = 0; k < kMaxItems; ++k) ASSERT_EQ(execute(state, memory, sale(), march(15)).error, 0);
  EXPECT_EQ(execute(state, memory, sale(), march(15)).error, error::kItemLimit);
  EXPECT_EQ(state.document.items.size(), static_cast<std::size_t>(kMaxItems));
}

// Every text takes at most the length the translator gives it with its
// fields at their full widths; one character more is refused with 16.
struct WidthCase {
  std::string name;
  // Brings the printer to where the command is allowed, so that its length alone decides.
  std::vector<std::string> before;
  std::string longest;  // taken; with one blank more it is refused
};

std::ostream& operator<<(std::ostream& out, const WidthCase& c) { return out << c.name; }

class TextWidthsTest : public ::testing::TestWithParam<WidthCase> {};

TEST_P(TextWidthsTest, TheLongestTextIsTakenAndOneMoreCharacterRefused) {
  const WidthCase& c = GetParam();
  // Each round gets a new printer, since the accepted text would change what a later one meets.
  for (bool longer : {true, false}) {
    FiscalState state;
    VectorFiscalMemory memory;
    for (const std::string& text : c.before) {
      ASSERT_EQ(execute(state, memory, text, march(15)).error, 0) << text;
    }
    // A digit or blank more, as the field it would lengthen holds.
    std::string text = c.longest;
    // The extra character goes in before the last one and repeats its neighbour, so a closing
    // digit keeps its place: the rate text ending in 10001 then ends in 100001, with the 1 still
    // last. This needs a text of at least two characters.
    if (longer) text.insert(text.size() - 1, 1, text[text.size() - 2]);
    Outcome out = execute(state, memory, text, march(15));
    EXPECT_EQ(out.error, longer ? error::kWrongLength : error::kNone)
        << text.size() << " characters";
    EXPECT_EQ(out.data, "") << "the answer is its header and error digits alone";
  }
}

const std::vector<std::string> kSelling = {std::string(kStartDay), "130", sale()};

// The steps follow what each text needs: 16 a paid coupon, 2A0 the report that 240 opened, 2B0 the
// voucher that 131 opened, 18 and 35 an open coupon with an item. A new row must be valid as
// written, because the same text is also run without the extra character and must give no error.
INSTANTIATE_TEST_SUITE_P(
    Widths, TextWidthsTest,
    ::testing::Values(
        // The item discount's value or rate has at most 14 digits.
        WidthCase{"18 by value", kSelling, "18000" + std::string("00000000000001") + "000000"},
        WidthCase{"18 by rate", kSelling, "18000000000000" + std::string("00000000001000") + "1"},
        WidthCase{"16 with its message",
                  {std::string(kStartDay), "130", sale(), "15010000000001000"},
                  "1600" + std::string(168, ' ')},
        WidthCase{"2A0 a report line", {"240             "}, "2A0" + std::string(42, 'X')},
        WidthCase{"2B0 a voucher line",
                  {std::string(kStartDay), "130", sale(), "15010000000001000",
                   "1600" + std::string(168, ' '), "131"},
                  "2B0" + std::string(42, 'X')},
        WidthCase{"221 the Z", {std::string(kStartDay)}, std::string(kZ)},
        WidthCase{"241 the X reading", {}, std::string(kX)},
        WidthCase{"240 the X reading and a report", {}, "240             "},
        WidthCase{"30 the authentication", {}, "30" + std::string(80, ' ')},
        WidthCase{"121 the start of day", {}, std::string(kStartDay)},
        WidthCase{"29 a supply", {std::string(kStartDay)}, supply()},
        WidthCase{"35 an item's cancellation", kSelling, "35001" + std::string(22, ' ')}),
    [](const auto& info) { return testing::param_name(info.param.name); });

// A damaged fiscal memory: status position 12 says so, and everything that
// works on the fiscal data is refused with 19; the reads and the drawer
// still answer.
TEST(FiscalMemoryError, RefusesTheFiscalWorkAndStillAnswersTheReads) {
  FiscalState state;
  VectorFiscalMemory memory;
  ASSERT_EQ(execute(state, memory, kStartDay, march(15)).error, 0);
  // Set only after the day has started, so that the coupon, the Z, the X reading and the supply
  // would otherwise be accepted and their refusal can come only from the memory.
  state.fiscal_memory_error = true;
  struct Case {
    std::string text;
    int error;
  };
  // The rows run in this order on one state, so a new row meets whatever the rows above it left.
  for (const Case& c : std::vector<Case>{{"130", error::kFiscalMemory},
                                         {std::string(kZ), error::kFiscalMemory},
                                         {std::string(kX), error::kFiscalMemory},
                                         {supply(), error::kFiscalMemory},
                                         {"2D0", error::kFiscalMemory},
                                         {"28150324150324000000000", error::kFiscalMemory},
                                         {"25", 0},
                                         {"2E", 0},
                                         {"2F", 0},
                                         {"34001", 0},
                                         {"26", 0}}) {
    EXPECT_EQ(execute(state, memory, c.text, march(15)).error, c.error) << c.text;
  }
  // Read once more for its data, as the loop looks at the errors alone.
  Outcome status = execute(state, memory, "25", march(15));
  ASSERT_GT(status.data.size(), 4u);
  EXPECT_EQ(status.data[4], '1') << "status position 12 (data offset 4)";
}

}  // namespace
}  // namespace tamiro::emulator
