// The reply layouts both ends share. The translator's handlers and the
// emulator read and write the same names, so a position moved here would
// move on both ends at once and their own tests would still agree: these
// are the positions the printer's replies have, pinned on their own.
#include "wire/reply_layouts.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

namespace tamiro {
namespace {

namespace layout = reply_layout;

TEST(ReplyLayouts, ThePrintersPositionsAndFields) {
  const struct {
    const char* name;
    std::size_t value;
    std::size_t expected;
  } cases[] = {
      {"header", layout::kHeaderAt, 2},
      {"header width", layout::kHeaderWidth, 6},
      {"error digits", layout::kErrorAt, 8},
      {"data after the error digits", layout::kDataAt, 10},
      {"data of a reply without them", layout::kPlainDataAt, 8},
      {"25: mechanism", layout::status::kMechanismErrorAt, 8},
      {"25: day", layout::status::kDayAt, 10},
      {"25: fiscal memory", layout::status::kFiscalMemoryErrorAt, 12},
      {"25: drawer", layout::status::kDrawerAt, 14},
      {"25: paper out", layout::status::kPaperOutAt, 16},
      {"25: state field", layout::status::kStateAt, 18},
      {"25: start of day", layout::status::kStartOfDayField, 9},
      {"25: movement date", layout::status::kMovementDateField, 11},
      {"25: field 12", layout::status::kPaperLowField, 12},
      {"2E: tax rates", layout::configuration::kTaxRatesAt, 8},
      {"2E: tax rates end", layout::configuration::kTaxRatesEnd, 73},
      {"2E: currency", layout::configuration::kCurrencyAt, 89},
      {"2E: firmware", layout::configuration::kFirmwareAt, 95},
      {"2E: payment names", layout::configuration::kPaymentNamesAt, 105},
      {"2E: payment names end", layout::configuration::kPaymentNamesEnd, 555},
      {"2E: header", layout::configuration::kHeaderAt, 556},
      {"2E: header width", layout::configuration::kHeaderWidth, 168},
      {"2E: daylight saving", layout::configuration::kDaylightSavingAt, 746},
      {"2E: length", layout::configuration::kLength, 747},
      {"2F: grand total", layout::registers::kGrandTotalAt, 8},
      {"2F: non-fiscal values", layout::registers::kNonFiscalValues, 11},
      {"2F: withdrawals", layout::registers::kWithdrawals, 12},
      {"2F: non-fiscal counters", layout::registers::kNonFiscalCounters, 20},
      {"2F: payment values", layout::registers::kPaymentValues, 28},
      {"2F: tax totals", layout::registers::kTaxTotals, 58},
      {"2F: F", layout::registers::kSubstitution, 71},
      {"2F: I", layout::registers::kExempt, 72},
      {"2F: N", layout::registers::kNotLevied, 73},
      {"34nnn: value field", layout::register_read::kValueAt, 10},
      {"2D0/2D1: code", layout::memory_block::kCodeAt, 8},
      {"2D0/2D1: data", layout::memory_block::kDataAt, 10},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
  EXPECT_EQ(layout::kSeparator, '\\');
}

// The length of a whole reply where its layout fixes it, told from the
// frame's text: the configuration reply's 747 stored bytes, ETX and the two
// check bytes.
TEST(ReplyLayouts, WholeReplyLengthWhereTheLayoutFixesIt) {
  const struct {
    std::string_view text;
    std::size_t length;
  } cases[] = {
      {"2E", 750},
      {"2E  ", 750},
      {std::string_view("2E\0\0", 4), 750},  // a text head with its terminators
      {"25", 0},
      {"2F", 0},
      {"34001", 0},
      {"2D0", 0},
      {"2", 0},
      {"", 0},
      {"E2", 0},
      {"2e", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(layout::whole_reply_length(c.text), c.length) << '"' << c.text << '"';
  }
  static_assert(layout::whole_reply_length("2E") == 750, "usable where a constant is");
}

}  // namespace
}  // namespace tamiro
