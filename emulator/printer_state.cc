#include "emulator/printer_state.h"

#include <algorithm>
#include <array>
#include <optional>

#include "emulator/command_handlers.h"
#include "emulator/fiscal_records.h"
#include "emulator/printer_clock.h"

namespace tamiro::emulator {

namespace {

// What a command does with the printer, for the faults that refuse it.
enum class Use {
  kRead,    // answers from the state and changes nothing
  kDevice,  // moves a device; needs neither the paper nor the fiscal memory
  kFiscal,  // works on the fiscal data: refused while the fiscal memory is damaged
};

struct CommandEntry {
  std::string_view code;  // the text's first two characters
  bool prints;            // needs paper and a working mechanism
  Use use;
  // The longest text taken: the translator's text with every field at its
  // full width. Anything longer is refused with 16, never cut.
  std::size_t max_length;
  Handler handler;
};

constexpr std::array<CommandEntry, 28> kCommands = {{
    {"08", false, Use::kFiscal, 3, daylight_saving},
    {"10", false, Use::kFiscal, 19, name_totalizer},
    {"12", true, Use::kFiscal, 16, start_day},
    {"13", true, Use::kFiscal, 3, open_document},
    {"14", true, Use::kFiscal, 76, sell_item},
    {"15", true, Use::kFiscal, 17, register_payment},
    {"16", true, Use::kFiscal, 172, close_document},
    {"18", true, Use::kFiscal, 29, discount_item},
    {"1A", true, Use::kFiscal, 2, cancel_last_item},
    {"1B", true, Use::kFiscal, 20, adjust_subtotal},
    {"1D", true, Use::kFiscal, 2, cancel_open_coupon},
    {"1E", true, Use::kFiscal, 2, cancel_last_coupon},
    {"22", true, Use::kFiscal, 16, z_reduction},
    {"24", true, Use::kFiscal, 16, x_reading},
    {"25", false, Use::kRead, 2, status_reply},
    {"26", false, Use::kDevice, 2, open_drawer},
    {"28", true, Use::kFiscal, 23, fiscal_memory_reading},
    {"29", true, Use::kFiscal, 32, nonfiscal_entry},
    {"2A", true, Use::kFiscal, 45, report_line},
    {"2B", true, Use::kFiscal, 45, voucher_line},
    {"2C", true, Use::kFiscal, 2, close_report},
    {"2D", false, Use::kFiscal, 3, fiscal_memory_block},
    {"2E", false, Use::kRead, 2, configuration_reply},
    {"2F", false, Use::kRead, 2, registers_reply},
    {"30", true, Use::kFiscal, 82, authenticate},
    {"34", false, Use::kRead, 5, read_register},
    {"35", true, Use::kFiscal, 27, cancel_item},
    {"36", true, Use::kFiscal, 244, print_cheque},
}};

// The largest value each register holds in the widest field that shows it
// (the "2F" and "34" replies, the "25" coupon total): money in 14 digits,
// the grand totals in 17, the non-fiscal values in 13, counters in 4 or 6.
constexpr std::int64_t kMax13 = 9'999'999'999'999;
constexpr std::int64_t kMax14 = 99'999'999'999'999;
constexpr std::int64_t kMax17 = 99'999'999'999'999'999;

bool within(std::int64_t value, std::int64_t largest) {
  return value >= -largest && value <= largest;
}

template <std::size_t N>
bool all_within(const std::array<std::int64_t, N>& values, std::int64_t largest) {
  for (std::int64_t v : values) {
    if (!within(v, largest)) return false;
  }
  return true;
}

// True when every register of `s` fits its field: a command that would
// carry one past it is refused, so no register ever wraps.
bool registers_fit(const FiscalState& s) {
  const DayRegisters& d = s.day;
  const Document& doc = s.document;
  return within(s.grand_total, kMax17) && within(s.previous_grand_total, kMax17) &&
         within(s.gross_sales(), kMax14) && within(s.net_sales(), kMax14) &&
         within(d.item_increases, kMax14) && within(d.subtotal_increases, kMax14) &&
         within(d.item_discounts, kMax14) && within(d.subtotal_discounts, kMax14) &&
         within(d.cancellations, kMax14) && d.cancelled_coupons <= 9999 && d.x_readings <= 9999 &&
         all_within(d.nonfiscal_values, kMax13) && all_within(d.payments, kMax14) &&
         all_within(d.slots, kMax14) &&
         std::all_of(d.nonfiscal_counters.begin(), d.nonfiscal_counters.end(),
                     [](int n) { return n <= 9999; }) &&
         within(doc.items_total(), kMax14) && within(doc.total(), kMax14) &&
         (doc.kind != DocumentKind::kCoupon || doc.total() <= kMaxPayable) &&
         within(doc.paid(), kMax14) && within(s.last_coupon.total, kMax14) && s.crz <= kLastCrz;
}

// The clock as far as its dates hold it: the first or the last moment of
// the years 1980-2079.
std::optional<DateTime> out_of_range(const DateTime& now) {
  if (now.year > kLastClockYear) return DateTime{kLastClockYear, 12, 31, 23, 59, 59};
  if (now.year < kFirstClockYear) return DateTime{kFirstClockYear, 1, 1, 0, 0, 0};
  return std::nullopt;
}

}  // namespace

// The size test comes first because substr() throws when its start lies past the end. With size 5,
// "34001" followed by blanks passes and "3401" fails.
bool Command::fields_then_blanks(std::size_t size) const {
  if (text.size() < size) return false;
  return blank(text.substr(size));
}

bool Command::require_idle() {
  switch (state.document.kind) {
    case DocumentKind::kNone:
      return true;
    case DocumentKind::kCoupon:
      refuse(error::kCouponOpen);
      return false;
    default:
      refuse(error::kOutOfSequence);
      return false;
  }
}

bool Command::require_sales_day() {
  switch (day_status(state, now)) {
    case DayStatus::kOpen:
      return true;
    case DayStatus::kNotStarted:
      refuse(error::kDayNotOpen);
      return false;
    case DayStatus::kZPending:
      refuse(error::kZPending);
      return false;
    case DayStatus::kClosedToday:
      refuse(error::kDayClosed);
      return false;
  }
  return false;
}

DayStatus day_status(const FiscalState& state, const DateTime& now) {
  std::string today = sortable_date(ddmmyy(now));
  if (state.day_open) {
    // A clock set back before the day's start is no more that day's date
    // than a clock gone past it.
    return sortable_date(state.day_start_date) == today ? DayStatus::kOpen : DayStatus::kZPending;
  }
  if (state.last_z_date != "000000" && sortable_date(state.last_z_date) >= today) {
    return DayStatus::kClosedToday;
  }
  return DayStatus::kNotStarted;
}

int state_field_of(const FiscalState& state) {
  const Document& d = state.document;
  switch (d.kind) {
    case DocumentKind::kNone:
      return state_field::kIdle;
    case DocumentKind::kVoucher:
      return state_field::kVoucher;
    case DocumentKind::kReport:
      return state_field::kReport;
    case DocumentKind::kCoupon:
      break;
  }
  // Only a coupon gets this far, so the phase is ignored for other documents.
  switch (d.phase) {
    case CouponPhase::kSelling:
      return state_field::kSelling;
    case CouponPhase::kTotalling:
      return state_field::kTotalling;
    case CouponPhase::kPaying:
      return state_field::kPaying;
  }
  return state_field::kSelling;
}

Outcome execute(FiscalState& state, FiscalMemory& memory, std::string_view text,
                const DateTime& now) {
  Outcome out;
  const CommandEntry* entry = nullptr;
  if (text.size() >= 2) {
    for (const CommandEntry& candidate : kCommands) {
      if (text.substr(0, 2) == candidate.code) entry = &candidate;
    }
  }
  if (entry == nullptr) {
    out.error = error::kUnknownCommand;
    return out;
  }
  if (text.size() > entry->max_length) {
    out.error = error::kWrongLength;
    return out;
  }
  if (entry->use == Use::kFiscal && state.fiscal_memory_error) {
    out.error = error::kFiscalMemory;
    return out;
  }
  // Past its last year the clock would read a date of the first: the
  // fiscal work stops and says why, the reads go on.
  const std::optional<DateTime> held = out_of_range(now);
  if (held && entry->use == Use::kFiscal) {
    out.error = error::kClockOutOfRange;
    return out;
  }
  if (entry->prints && state.mechanism_error) {
    out.error = error::kMechanism;
    return out;
  }
  if (entry->prints && state.paper_out) {
    out.error = error::kPaperOut;
    return out;
  }
  // The handler works on a copy, kept only when the command was carried out.
  FiscalState working = state;
  Command command{working, memory, text, held ? *held : now, out};
  entry->handler(command);
  if (out.carried_out() && entry->use != Use::kRead && !registers_fit(working)) {
    out.error = error::kOverflow;
  }
  if (out.carried_out()) {
    state = std::move(working);
  } else {
    out.data.clear();
    out.error_field = true;
    out.printout = Printout();
  }
  return out;
}

}  // namespace tamiro::emulator
