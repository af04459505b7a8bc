// The printer's reads: the status ("25"), the configuration ("2E"), the
// registers ("2F") and the single-register reads ("34nnn"). They change
// nothing; their layouts are the ones the translator reads position by
// position (wire/reply_layouts.h), so every field has a fixed width.
#include <vector>

#include "emulator/command_handlers.h"
#include "emulator/text_format.h"
#include "wire/reply_layouts.h"

namespace tamiro::emulator {

namespace {

namespace layout = reply_layout;
namespace st = reply_layout::status;
namespace reg = reply_layout::registers;

std::string joined(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) out.push_back(layout::kSeparator);
    out += fields[i];
  }
  return out;
}

// Appends `piece` at reply position `at` of a reply without error digits;
// the positions before it that nothing filled are the separators between
// the layout's parts.
void put_at(std::string& data, std::size_t at, std::string_view piece) {
  data.resize(at - layout::kPlainDataAt, layout::kSeparator);
  data += piece;
}

std::string flag(bool on) { return on ? "1" : "0"; }

// Status position 10: a day open (also when its Z is due), today's Z
// made (the movement closed until the next date), no day open.
std::string day_position(const FiscalState& s, const DateTime& now) {
  switch (day_status(s, now)) {
    case DayStatus::kOpen:
    case DayStatus::kZPending:
      return std::string(1, st::kDayOpen);
    case DayStatus::kClosedToday:
      return std::string(1, st::kDayClosedToday);
    case DayStatus::kNotStarted:
      break;
  }
  return std::string(1, st::kNoDay);
}

// The field of a status flag at `position`: one character and its "" each
// from position 8 on.
std::size_t flag_field(std::size_t position) {
  return (position - st::kMechanismErrorAt) / (st::kFlagWidth + 1);
}
static_assert(st::kStateAt == st::kMechanismErrorAt + st::kFlagCount * (st::kFlagWidth + 1),
              "the state field follows the five flags");

}  // namespace

void status_reply(Command& c) {
  if (!c.fields_then_blanks(2)) return c.refuse(error::kWrongLength);
  const FiscalState& s = c.state;
  const Document& d = s.document;
  std::vector<std::string> f(st::kFieldCount);
  f[flag_field(st::kMechanismErrorAt)] = flag(s.mechanism_error);
  f[flag_field(st::kDayAt)] = day_position(s, c.now);
  f[flag_field(st::kFiscalMemoryErrorAt)] = flag(s.fiscal_memory_error);
  f[flag_field(st::kDrawerAt)] = flag(s.drawer_open);
  f[flag_field(st::kPaperOutAt)] = flag(s.paper_out);
  f[st::kStateField] = std::to_string(state_field_of(s));
  f[st::kCooField] = digits(s.coo, st::kCooWidth);
  f[st::kItemsField] = digits(static_cast<std::int64_t>(d.items.size()), st::kItemsWidth);
  f[st::kCouponTotalField] =
      digits(d.kind == DocumentKind::kCoupon ? d.total() : 0, st::kCouponTotalWidth);
  f[st::kStartOfDayField] = s.day_open ? s.day_start_date : std::string(st::kDateWidth, '0');
  f[st::kClockField] = ddmmyy(c.now) + hhmmss(c.now);
  f[st::kMovementDateField] = s.movement_date;
  f[st::kPaperLowField] = flag(s.paper_low);
  f[st::kDaylightSavingField] = flag(s.dst);
  f[st::kReductionsField] = digits(s.crz, st::kCounterWidth);
  f[st::kRestartsField] = digits(s.cro, st::kCounterWidth);
  c.out.error_field = false;
  c.out.data = joined(f);
}

void configuration_reply(Command& c) {
  if (!c.fields_then_blanks(2)) return c.refuse(error::kWrongLength);
  const Config& cfg = c.state.config;
  static_assert(std::tuple_size_v<decltype(cfg.tax_rates)> == layout::configuration::kTaxRateCount);
  static_assert(std::tuple_size_v<decltype(cfg.payment_names)> ==
                layout::configuration::kPaymentNameCount);
  namespace at = layout::configuration;
  std::string data;
  data.reserve(at::kLength - layout::kPlainDataAt);
  for (std::size_t k = 0; k < at::kTaxRateCount; ++k) {
    const TaxRate& rate = cfg.tax_rates[k];
    put_at(
        data, at::kTaxRatesAt + k * at::kTaxRateWidth,
        rate.kind + digits(rate.kind == at::kFreeTaxRate ? 0 : rate.rate, at::kTaxRateDigitsWidth));
  }
  put_at(data, at::kSerialAt, pad_right(cfg.serial, at::kSerialWidth));
  put_at(data, at::kModelAt, pad_right(cfg.model, at::kModelWidth));
  put_at(data, at::kCurrencyAt, pad_right(cfg.currency_symbol, at::kCurrencyWidth));
  put_at(data, at::kFixedZerosAt, std::string(at::kFixedZerosWidth, '0'));
  put_at(data, at::kFirmwareAt, pad_right(cfg.firmware, at::kFirmwareWidth));
  put_at(data, at::kFactoryDateAt, pad_right(cfg.factory_date, at::kFactoryDateWidth));
  for (std::size_t k = 0; k < at::kPaymentNameCount; ++k) {
    const std::string& name = cfg.payment_names[k];
    put_at(data, at::kPaymentNamesAt + k * at::kPaymentNameWidth,
           blank(name) ? std::string(at::kPaymentNameWidth, '-')
                       : pad_right(name, at::kPaymentNameWidth));
  }
  put_at(data, at::kHeaderAt, pad_right(cfg.header, at::kHeaderWidth));
  put_at(data, at::kNumbersAt,
         digits(cfg.store_number, at::kStoreNumberWidth) +
             digits(cfg.ecf_number, at::kEcfNumberWidth) + std::string(at::kNumbersZeros, '0'));
  put_at(data, at::kDaylightSavingAt,
         std::string(1, c.state.dst ? at::kDaylightSavingOn : at::kDaylightSavingOff));
  c.out.error_field = false;
  c.out.data = std::move(data);
}

void registers_reply(Command& c) {
  if (!c.fields_then_blanks(2)) return c.refuse(error::kWrongLength);
  const FiscalState& s = c.state;
  const DayRegisters& d = s.day;
  static_assert(std::tuple_size_v<decltype(d.nonfiscal_values)> == reg::kNonFiscalCount);
  static_assert(std::tuple_size_v<decltype(d.nonfiscal_counters)> == reg::kNonFiscalCount);
  static_assert(std::tuple_size_v<decltype(d.payments)> == reg::kPaymentCount);
  static_assert(std::tuple_size_v<decltype(d.slots)> == reg::kNotLevied + 1 - reg::kTaxTotals);
  std::vector<std::string> f(reg::kFieldCount);
  // The grand totals go out in 17 digits and the non-fiscal values in 13, so
  // that with their thousands points they fit the columns of the X reading
  // the translator writes from this reply (23 and 17 characters of a
  // 42-character line); the translator fits every field to its own widths.
  f[reg::kGrandTotal] = digits(s.grand_total, 17);
  f[reg::kPreviousGrandTotal] = digits(s.previous_grand_total, 17);
  f[reg::kGrossSales] = digits(s.gross_sales(), 14);
  f[reg::kIncreases] = digits(d.item_increases, 14);
  f[reg::kSubtotalIncreases] = digits(d.subtotal_increases, 14);
  f[reg::kDiscounts] = digits(d.item_discounts, 14);
  f[reg::kSubtotalDiscounts] = digits(d.subtotal_discounts, 14);
  f[reg::kCancellations] = digits(d.cancellations, 14);
  f[reg::kNetSales] = digits(s.net_sales(), 14);
  f[reg::kCancellationCounter] = digits(d.cancelled_coupons, 4);
  f[reg::kXReadingCounter] = digits(d.x_readings, 4);
  for (std::size_t k = 0; k < reg::kNonFiscalCount; ++k) {
    f[reg::kNonFiscalValues + k] = digits(d.nonfiscal_values[k], 13);
    f[reg::kNonFiscalCounters + k] = digits(d.nonfiscal_counters[k], 4);
  }
  f[reg::kUnused] = "0000";
  for (std::size_t m = 0; m < reg::kPaymentCount; ++m) {
    f[reg::kPaymentValues + m] =
        blank(s.config.payment_names[m]) ? std::string(14, '-') : digits(d.payments[m], 14);
  }
  // The rates' totals, then F, I and N.
  for (std::size_t k = 0; k < d.slots.size(); ++k) f[reg::kTaxTotals + k] = digits(d.slots[k], 14);
  f[reg::kCoo] = digits(s.coo, 6);
  f[reg::kReductions] = digits(s.crz, 4);
  f[reg::kRestarts] = digits(s.cro, 4);
  f[reg::kNonFiscalDocuments] = digits(s.gnf, 6);
  c.out.error_field = false;
  c.out.data = joined(f);
}

void read_register(Command& c) {
  namespace reads = layout::register_read;
  if (!c.fields_then_blanks(reads::kPrefix.size() + reads::kNumberWidth)) {
    return c.refuse(error::kWrongLength);
  }
  auto number = parse_digits(c.text.substr(reads::kPrefix.size(), reads::kNumberWidth));
  if (!number) return c.refuse(error::kBadValue);
  const FiscalState& s = c.state;
  const DayRegisters& d = s.day;
  std::string& v = c.out.data;
  switch (*number) {
    case 1:
      v = digits(s.grand_total, 18);
      break;
    case 2:
      v = digits(s.previous_grand_total, 18);
      break;
    case 3:
      v = digits(s.gross_sales(), 14);
      break;
    case 4:
      v = digits(d.item_increases, 14);
      break;
    case 5:
      v = digits(d.subtotal_increases, 14);
      break;
    case 6:
      v = digits(d.item_discounts, 14);
      break;
    case 7:
      v = digits(d.subtotal_discounts, 14);
      break;
    case 8:
      v = digits(d.cancellations, 14);
      break;
    case 9:
      v = digits(s.net_sales(), 14);
      break;
    case 10:
      v = digits(s.crz, 4);
      break;
    case 11:
      v = digits(s.cro, 4);
      break;
    case 12:
      v = digits(d.x_readings, 4);
      break;
    case 13:
      v = digits(d.cancelled_coupons, 4);
      break;
    case 14:
      v = digits(s.gnf, 6);
      break;
    case 70:
      v = time_colons(c.now);
      break;
    case 71:
      v = date_slashes(c.now);
      break;
    case 72:
      v = digits(s.document.kind == DocumentKind::kCoupon ? s.document.total() : 0, 14);
      break;
    case 73:
      v = s.config.cgc.substr(0, 18);
      break;
    case 74:
      v = s.config.ie.substr(0, 15);
      break;
    case 75:
      v = digits(s.config.store_number, 4);
      break;
    case 76:
      v = digits(s.config.ecf_number, 4);
      break;
    case 77:
      v = digits(s.coo, 6);
      break;
    case 79:
      v = pad_right(s.config.serial, 10);
      break;
    case 80:
    case 81:
    case 82:
    case 83:
      v = pad_right(
          s.config.totalizer_names[static_cast<std::size_t>(*number - 80 + kFixedTotalizers)], 15);
      break;
    default:
      return c.refuse(error::kBadValue);
  }
}

}  // namespace tamiro::emulator
