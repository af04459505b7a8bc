// The printer's reads: the status ("25"), the configuration ("2E"), the
// registers ("2F") and the single-register reads ("34nnn"). They change
// nothing; their layouts are what the translator reads position by
// position (see emulator/README.md), so every field has a fixed width.
#include <vector>

#include "emulator/command_handlers.h"
#include "emulator/text_format.h"

namespace tamiro::emulator {

namespace {

std::string joined(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) out.push_back('\\');
    out += fields[i];
  }
  return out;
}

std::string flag(bool on) { return on ? "1" : "0"; }

// Status position 10: "3" while a day is open (also when its Z is due),
// "4" once today's Z has closed the movement until the next date, "1"
// when no day is open.
std::string day_position(const FiscalState& s, const DateTime& now) {
  switch (day_status(s, now)) {
    case DayStatus::kOpen:
    case DayStatus::kZPending:
      return "3";
    case DayStatus::kClosedToday:
      return "4";
    case DayStatus::kNotStarted:
      break;
  }
  return "1";
}

}  // namespace

void status_reply(Command& c) {
  if (!c.fields_then_blanks(2)) return c.refuse(error::kWrongLength);
  const FiscalState& s = c.state;
  const Document& d = s.document;
  c.out.error_field = false;
  c.out.data = joined({
      flag(s.mechanism_error),                                      // 8: mechanism in error
      day_position(s, c.now),                                       // 10: the fiscal day
      flag(s.fiscal_memory_error),                                  // 12: fiscal memory in error
      flag(s.drawer_open),                                          // 14: drawer open
      flag(s.paper_out),                                            // 16: end of paper
      std::to_string(state_field_of(s)),                            // field 5: coupon state
      digits(s.coo, 6),                                             // field 6
      digits(static_cast<std::int64_t>(d.items.size()), 3),         // field 7
      digits(d.kind == DocumentKind::kCoupon ? d.total() : 0, 14),  // field 8
      s.day_open ? s.day_start_date : "000000",                     // field 9: start of day
      ddmmyy(c.now) + hhmmss(c.now),                                // field 10: the clock
      s.movement_date,                                              // field 11: movement date
      flag(s.paper_low),                                            // field 12: paper near end
      flag(s.dst),                                                  // field 13
      digits(s.crz, 4),                                             // field 14
      digits(s.cro, 4),                                             // field 15
  });
}

void configuration_reply(Command& c) {
  if (!c.fields_then_blanks(2)) return c.refuse(error::kWrongLength);
  const Config& cfg = c.state.config;
  std::string data;
  for (const TaxRate& rate : cfg.tax_rates) {  // positions 8-72
    data.push_back(rate.kind);
    data += digits(rate.kind == '-' ? 0 : rate.rate, 4);
  }
  data += "\\" + pad_right(cfg.serial, 10);            // 73, 74-83
  data += "\\" + pad_right(cfg.model, 4);              // 84, 85-88
  data += pad_right(cfg.currency_symbol, 2);           // 89-90
  data += "\\000";                                     // 91, 92-94
  data += pad_right(cfg.firmware, 2);                  // 95-96
  data += "\\" + pad_right(cfg.factory_date, 6);       // 97, 98-103
  data += "\\";                                        // 104
  for (const std::string& name : cfg.payment_names) {  // 105-554
    data += blank(name) ? std::string(15, '-') : pad_right(name, 15);
  }
  data += "\\" + pad_right(cfg.header, 168);  // 555, 556-723
  data += "\\" + digits(cfg.store_number, 4) + digits(cfg.ecf_number, 4) +
          std::string(12, '0');     // 724, 725-744
  data += "\\";                     // 745
  data += c.state.dst ? "V" : "N";  // 746
  c.out.error_field = false;
  c.out.data = std::move(data);
}

void registers_reply(Command& c) {
  if (!c.fields_then_blanks(2)) return c.refuse(error::kWrongLength);
  const FiscalState& s = c.state;
  const DayRegisters& d = s.day;
  std::vector<std::string> f;
  f.reserve(78);
  // The grand totals go out in 17 digits and the non-fiscal values in 13, so
  // that with their thousands points they fit the columns of the X reading
  // the translator writes from this reply (23 and 17 characters of a
  // 42-character line); the translator fits every field to its own widths.
  f.push_back(digits(s.grand_total, 17));                                // 0
  f.push_back(digits(s.previous_grand_total, 17));                       // 1
  f.push_back(digits(s.gross_sales(), 14));                              // 2
  f.push_back(digits(d.item_increases, 14));                             // 3
  f.push_back(digits(d.subtotal_increases, 14));                         // 4
  f.push_back(digits(d.item_discounts, 14));                             // 5
  f.push_back(digits(d.subtotal_discounts, 14));                         // 6
  f.push_back(digits(d.cancellations, 14));                              // 7
  f.push_back(digits(s.net_sales(), 14));                                // 8
  f.push_back(digits(d.cancelled_coupons, 4));                           // 9
  f.push_back(digits(d.x_readings, 4));                                  // 10
  for (std::int64_t v : d.nonfiscal_values) f.push_back(digits(v, 13));  // 11-18
  f.push_back("0000");                                                   // 19
  for (int n : d.nonfiscal_counters) f.push_back(digits(n, 4));          // 20-27
  for (std::size_t m = 0; m < d.payments.size(); ++m) {                  // 28-57
    f.push_back(blank(s.config.payment_names[m]) ? std::string(14, '-')
                                                 : digits(d.payments[m], 14));
  }
  for (std::int64_t v : d.slots) f.push_back(digits(v, 14));  // 58-70, 71 F, 72 I, 73 N
  f.push_back(digits(s.coo, 6));                              // 74
  f.push_back(digits(s.crz, 4));                              // 75
  f.push_back(digits(s.cro, 4));                              // 76
  f.push_back(digits(s.gnf, 6));                              // 77
  c.out.error_field = false;
  c.out.data = joined(f);
}

void read_register(Command& c) {
  if (!c.fields_then_blanks(5)) return c.refuse(error::kWrongLength);
  auto number = parse_digits(c.text.substr(2, 3));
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
