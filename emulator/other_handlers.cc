// Non-fiscal operations and the printer's devices: the lines of a linked
// voucher, non-fiscal entries (withdrawal, supply and the other
// totalizers), the names of the totalizers, the drawer, authentication,
// cheques and daylight-saving time.
#include "emulator/command_handlers.h"
#include "emulator/documents.h"
#include "emulator/text_format.h"

namespace tamiro::emulator {

void voucher_line(Command& c) {
  if (c.text.size() < 3) return c.refuse(error::kWrongLength);
  if (c.state.document.kind != DocumentKind::kVoucher) return c.refuse(error::kNoVoucher);
  c.out.printout.line(printable(c.text.substr(3)));
}

void nonfiscal_entry(Command& c) {
  // "29", the totalizer (01-08), the payment method, the value (12 digits),
  // one reserved digit, then blanks.
  std::string_view t = c.text;
  if (!c.fields_then_blanks(19)) return c.refuse(error::kWrongLength);
  FiscalState& s = c.state;
  auto totalizer = parse_digits(t.substr(2, 2));
  auto method = parse_digits(t.substr(4, 2));
  auto value = parse_digits(t.substr(6, 12));
  if (!totalizer || *totalizer < 1 || *totalizer > kTotalizers || !method || *method < 1 ||
      *method > kPaymentMethods || !value || *value == 0 || t[18] < '0' || t[18] > '9') {
    return c.refuse(error::kBadValue);
  }
  const std::string& name = s.config.totalizer_names[static_cast<std::size_t>(*totalizer - 1)];
  const std::string& method_name = s.config.payment_names[static_cast<std::size_t>(*method - 1)];
  if (blank(name) || blank(method_name)) return c.refuse(error::kBadValue);
  if (!c.require_idle()) return;
  if (!c.require_sales_day()) return;
  std::size_t k = static_cast<std::size_t>(*totalizer - 1);
  s.day.nonfiscal_values[k] += *value;
  s.day.nonfiscal_counters[k] += 1;
  s.count_nonfiscal_document();
  c.another_document();
  Printout& p = c.out.printout;
  document_header(p, s, c.now, s.coo, "COMPROVANTE NAO FISCAL");
  p.columns(digits(*totalizer, 2) + " " + std::string(trim_right(name)), money(*value));
  p.columns(std::string(trim_right(method_name)), money(*value));
  document_footer(p, s, c.now);
}

void name_totalizer(Command& c) {
  // "10", the number without leading zeros, the name (15 characters). The
  // nameable totalizers are 05-08; the numbers 1-4 count them from the
  // first nameable one.
  std::string_view t = c.text;
  if (t.size() < 18 || t.size() > 19) return c.refuse(error::kWrongLength);
  auto number = parse_digits(t.substr(2, t.size() - 17));
  std::string name = printable(t.substr(t.size() - 15));
  if (!number || *number < 1 || *number > kTotalizers || blank(name)) {
    return c.refuse(error::kBadValue);
  }
  if (!c.require_idle()) return;
  int index = *number <= kFixedTotalizers ? static_cast<int>(*number) + kFixedTotalizers - 1
                                          : static_cast<int>(*number) - 1;
  const auto k = static_cast<std::size_t>(index);
  // A totalizer holding the day's entries keeps its name until the Z.
  const DayRegisters& d = c.state.day;
  if ((d.nonfiscal_values[k] != 0 || d.nonfiscal_counters[k] != 0) &&
      name != c.state.config.totalizer_names[k]) {
    return c.refuse(error::kOutOfSequence);
  }
  c.state.config.totalizer_names[k] = name;
}

void open_drawer(Command& c) {
  if (!c.fields_then_blanks(2)) return c.refuse(error::kWrongLength);
  c.state.drawer_open = true;
}

void authenticate(Command& c) {
  if (!c.require_idle()) return;
  FiscalState& s = c.state;
  c.another_document();
  Printout& p = c.out.printout;
  p.line("AUTENTICACAO " + printed_date_time(c.now) + " COO:" + digits(s.coo, 6));
  p.line("SERIE:" + s.config.serial + " " + std::string(trim_right(printable(c.text.substr(2)))));
}

void print_cheque(Command& c) {
  // "36", the 14 positions and a margin (30 characters), the value (11
  // digits), the payee (45), 25 blanks, the city (20), day, month, year,
  // the closing text (70), the currency names (15 and 17), "0", a margin.
  std::string_view t = c.text;
  if (t.size() != 244) return c.refuse(error::kWrongLength);
  auto value = parse_digits(t.substr(32, 11));
  if (!value || *value == 0) return c.refuse(error::kBadValue);
  if (!c.require_idle()) return;
  Cheque cheque;
  cheque.value = *value;
  cheque.payee = printable(t.substr(43, 45));
  cheque.city = printable(t.substr(113, 20));
  cheque.day = printable(t.substr(133, 2));
  cheque.month = printable(t.substr(135, 2));
  cheque.year = printable(t.substr(137, 2));
  cheque.message = printable(t.substr(139, 70));
  cheque.singular = printable(t.substr(209, 15));
  cheque.plural = printable(t.substr(224, 17));
  cheque_lines(c.out.printout, cheque);
}

void daylight_saving(Command& c) {
  // "081" enters daylight-saving time (the clock an hour ahead), "080"
  // leaves it.
  if (!c.fields_then_blanks(3)) return c.refuse(error::kWrongLength);
  char mode = c.text[2];
  if (mode != '0' && mode != '1') return c.refuse(error::kBadValue);
  if (!c.require_idle()) return;
  bool enter = mode == '1';
  if (c.state.dst == enter) return c.refuse(error::kOutOfSequence);
  c.state.dst = enter;
}

}  // namespace tamiro::emulator
