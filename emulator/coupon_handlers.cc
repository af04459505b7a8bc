// The fiscal coupon: opening it (and the voucher linked to it), items,
// item discounts and cancellations, the subtotal's discount or increase,
// payments, closing, and cancelling the open or the last coupon.
//
// The day's registers follow every step: an item adds its value to the
// grand total and to its tax slot at once; discounts and cancellations are
// registers of their own and take their amount back out of the slot, so
// that net sales = gross sales - cancellations - discounts always equals
// the sum of the tax slots. Payments reach the registers when the coupon
// closes, net of change.
#include <array>

#include "emulator/command_handlers.h"
#include "emulator/documents.h"
#include "emulator/text_format.h"

namespace tamiro::emulator {

namespace {

// The coupon's net per tax slot, with its subtotal's discount or increase.
std::array<std::int64_t, kTaxSlots> coupon_slots(const Document& d) {
  std::array<std::int64_t, kTaxSlots> slots = d.adjustment;
  for (const Item& item : d.items) slots[static_cast<std::size_t>(item.slot)] += item.net();
  return slots;
}

// Refuses unless a fiscal coupon is open and still taking items.
bool require_selling(Command& c) {
  const Document& d = c.state.document;
  if (d.kind != DocumentKind::kCoupon) {
    c.refuse(error::kNoCoupon);
    return false;
  }
  if (d.phase != CouponPhase::kSelling) {
    c.refuse(error::kOutOfSequence);
    return false;
  }
  return true;
}

void cancel_item_effect(Command& c, Item& item) {
  std::int64_t net = item.net();
  item.cancelled = true;
  c.state.day.cancellations += net;
  c.state.day.slots[static_cast<std::size_t>(item.slot)] -= net;
  c.out.printout.columns("CANCELAMENTO ITEM " + digits(item.number, 3), money(-net));
}

void print_total(Printout& p, const Document& d) { p.columns("TOTAL R$", money(d.total())); }

// a * b / c, truncated, with the product in 128 bits: the largest coupon
// (999 items of almost 10^12 hundredths) times a rate, or one of its slots
// times the amount spread over them, does not fit in 64 bits. The result
// is no larger than a or b wherever it is used (b <= c or a <= c).
std::int64_t scaled(std::int64_t a, std::int64_t b, std::int64_t c) {
  return static_cast<std::int64_t>(static_cast<__int128>(a) * b / c);
}

}  // namespace

int slot_of_tax_code(const Config& config, std::string_view code) {
  auto number = parse_digits(code);
  if (code.size() != 2 || !number) return -1;
  if (*number == 14) return kSlotF;
  if (*number == 15) return kSlotI;
  if (*number == 16) return kSlotN;
  if (*number < 1 || *number > kTaxRates) return -1;
  int slot = static_cast<int>(*number) - 1;
  return config.tax_rates[static_cast<std::size_t>(slot)].kind == '-' ? -1 : slot;
}

void open_document(Command& c) {
  if (!c.fields_then_blanks(3)) return c.refuse(error::kWrongLength);
  if (c.text[2] != '0' && c.text[2] != '1') return c.refuse(error::kBadValue);
  if (!c.require_idle()) return;
  FiscalState& s = c.state;
  Printout& p = c.out.printout;
  if (c.text[2] == '0') {
    if (!c.require_sales_day()) return;
    s.count_document();
    s.document = Document{};
    s.document.kind = DocumentKind::kCoupon;
    s.document.coo = s.coo;
    s.drawer_open = false;  // the cashier shut it before serving the next customer
    document_header(p, s, c.now, s.coo, "CUPOM FISCAL");
    p.line("ITEM CODIGO DESCRICAO");
    p.columns("     QTD x UNITARIO  ST", "VALOR(R$)");
    p.rule();
    return;
  }
  LastCoupon& last = s.last_coupon;
  if (!last.valid || last.cancelled || last.voucher_issued) return c.refuse(error::kNoVoucher);
  s.count_nonfiscal_document();
  s.document = Document{};
  s.document.kind = DocumentKind::kVoucher;
  s.document.coo = s.coo;
  last.voucher_issued = true;
  document_header(p, s, c.now, s.coo, "COMPROVANTE NAO FISCAL VINCULADO");
  p.columns("COO DO CUPOM FISCAL", digits(last.coo, 6));
  p.columns("VALOR DA COMPRA R$", money(last.total));
  p.rule();
}

void sell_item(Command& c) {
  constexpr std::size_t kSaleLength = 76;
  if (c.text.size() != kSaleLength) return c.refuse(error::kWrongLength);
  if (!require_selling(c)) return;
  // A coupon still open when its day's date has passed takes no more items.
  if (!c.require_sales_day()) return;
  FiscalState& s = c.state;
  if (s.document.items.size() >= static_cast<std::size_t>(kMaxItems)) {
    return c.refuse(error::kItemLimit);
  }
  std::string_view t = c.text;
  auto price = parse_digits(t.substr(45, 9));
  auto qty = parse_digits(t.substr(54, 7));
  auto reserved = parse_digits(t.substr(61, 12));
  char decimals = t[75];
  if (!price || !qty || !reserved || *price == 0 || *qty == 0 ||
      (decimals != '0' && decimals != '1')) {
    return c.refuse(error::kBadValue);
  }
  int slot = slot_of_tax_code(s.config, t.substr(73, 2));
  if (slot < 0) return c.refuse(error::kTaxNotProgrammed);
  // Quantity and price in thousandths: the value in hundredths, truncated.
  std::int64_t value = *qty * *price / 10000;
  if (value == 0) return c.refuse(error::kBadValue);

  Item item;
  item.number = static_cast<int>(s.document.items.size()) + 1;
  item.code = printable(t.substr(2, 13));
  item.description = printable(t.substr(15, 29));
  item.quantity = *qty;
  item.unit_price = *price;
  item.three_decimals = decimals == '1';
  item.slot = slot;
  item.value = value;
  s.grand_total += value;
  s.day.slots[static_cast<std::size_t>(slot)] += value;
  item_lines(c.out.printout, s.config, item);
  s.document.items.push_back(std::move(item));
}

void discount_item(Command& c) {
  // "18", the value field, the percentage field and the mode: by value
  // "18" "000" value "00000" "0"; by percentage "18" twelve zeros rate "1".
  std::string_view t = c.text;
  if (t.size() < 4) return c.refuse(error::kWrongLength);
  char mode = t.back();
  std::optional<std::int64_t> amount;
  // The value or the rate has at most 14 digits.
  constexpr std::size_t kLongestByValue = 25;
  if (mode == '0') {
    if (t.size() > kLongestByValue) return c.refuse(error::kWrongLength);
    if (t.size() < 12 || !parse_digits(t.substr(2, 3)) ||
        !parse_digits(t.substr(t.size() - 6, 5))) {
      return c.refuse(t.size() < 12 ? error::kWrongLength : error::kBadValue);
    }
    amount = parse_digits(t.substr(5, t.size() - 11));
  } else if (mode == '1') {
    if (t.size() < 16) return c.refuse(error::kWrongLength);
    if (!parse_digits(t.substr(2, 12))) return c.refuse(error::kBadValue);
    amount = parse_digits(t.substr(14, t.size() - 15));
  } else {
    return c.refuse(error::kBadValue);
  }
  if (!amount) return c.refuse(error::kBadValue);
  if (!require_selling(c)) return;
  FiscalState& s = c.state;
  if (s.document.items.empty()) return c.refuse(error::kOutOfSequence);
  Item& item = s.document.items.back();
  if (item.cancelled || item.discount != 0) return c.refuse(error::kOutOfSequence);
  if (mode == '1' && *amount > 9999) return c.refuse(error::kBadValue);
  std::int64_t discount = mode == '0' ? *amount : item.value * *amount / 10000;
  if (discount <= 0 || discount >= item.value) return c.refuse(error::kBadValue);
  item.discount = discount;
  s.day.item_discounts += discount;
  s.day.slots[static_cast<std::size_t>(item.slot)] -= discount;
  c.out.printout.columns(
      "    DESCONTO ITEM " + digits(item.number, 3) +
          (mode == '1' ? " " + percent(static_cast<int>(*amount)) : std::string()),
      money(-discount));
}

void cancel_last_item(Command& c) {
  if (!c.fields_then_blanks(2)) return c.refuse(error::kWrongLength);
  if (!require_selling(c)) return;
  std::vector<Item>& items = c.state.document.items;
  if (items.empty() || items.back().cancelled) return c.refuse(error::kCancelNotAllowed);
  cancel_item_effect(c, items.back());
}

void cancel_item(Command& c) {
  if (!c.fields_then_blanks(5)) return c.refuse(error::kWrongLength);
  auto number = parse_digits(c.text.substr(2, 3));
  if (!number) return c.refuse(error::kBadValue);
  if (!require_selling(c)) return;
  std::vector<Item>& items = c.state.document.items;
  if (*number < 1 || *number > static_cast<std::int64_t>(items.size())) {
    return c.refuse(error::kCancelNotAllowed);
  }
  Item& item = items[static_cast<std::size_t>(*number - 1)];
  if (item.cancelled) return c.refuse(error::kCancelNotAllowed);
  cancel_item_effect(c, item);
}

void adjust_subtotal(Command& c) {
  // "1B", the value (12 digits), the percentage (5 digits) and the kind:
  // 0 discount by value, 1 discount by percentage, 2 and 3 the same for an
  // increase.
  std::string_view t = c.text;
  if (t.size() != 20) return c.refuse(error::kWrongLength);
  auto value = parse_digits(t.substr(2, 12));
  auto rate = parse_digits(t.substr(14, 5));
  char kind = t[19];
  if (!value || !rate || kind < '0' || kind > '3' || *rate > 9999) {
    return c.refuse(error::kBadValue);
  }
  if (!require_selling(c)) return;
  FiscalState& s = c.state;
  Document& d = s.document;
  std::int64_t base = d.items_total();
  if (d.live_items() == 0 || base <= 0) return c.refuse(error::kOutOfSequence);
  bool by_rate = kind == '1' || kind == '3';
  bool discount = kind == '0' || kind == '1';
  std::int64_t amount = by_rate ? scaled(base, *rate, 10000) : *value;
  if (discount && amount >= base) return c.refuse(error::kBadValue);

  // Spread the amount over the slots in proportion to their share; what
  // the truncation leaves goes to the largest slot.
  std::array<std::int64_t, kTaxSlots> slots = coupon_slots(d);
  std::array<std::int64_t, kTaxSlots> share{};
  std::int64_t spread = 0;
  std::size_t largest = 0;
  for (std::size_t k = 0; k < share.size(); ++k) {
    share[k] = scaled(amount, slots[k], base);
    spread += share[k];
    if (slots[k] > slots[largest]) largest = k;
  }
  share[largest] += amount - spread;
  for (std::size_t k = 0; k < share.size(); ++k) {
    std::int64_t delta = discount ? -share[k] : share[k];
    d.adjustment[k] = delta;
    s.day.slots[k] += delta;
  }
  Printout& p = c.out.printout;
  p.columns("SUBTOTAL R$", money(base));
  if (discount) {
    d.subtotal_discount = amount;
    s.day.subtotal_discounts += amount;
    if (amount > 0) p.columns("DESCONTO", money(-amount));
  } else {
    d.subtotal_increase = amount;
    s.day.subtotal_increases += amount;
    s.grand_total += amount;
    if (amount > 0) p.columns("ACRESCIMO", money(amount));
  }
  d.phase = CouponPhase::kTotalling;
  print_total(p, d);
}

void register_payment(Command& c) {
  std::string_view t = c.text;
  if (t.size() != 17) return c.refuse(error::kWrongLength);
  auto method = parse_digits(t.substr(2, 2));
  auto value = parse_digits(t.substr(4, 12));
  FiscalState& s = c.state;
  if (!method || *method < 1 || *method > kPaymentMethods || !value || *value == 0 ||
      blank(s.config.payment_names[static_cast<std::size_t>(*method - 1)])) {
    return c.refuse(error::kBadValue);
  }
  Document& d = s.document;
  if (d.kind != DocumentKind::kCoupon) return c.refuse(error::kNoCoupon);
  if (d.live_items() == 0 || d.total() <= 0 || d.paid() >= d.total()) {
    return c.refuse(error::kOutOfSequence);
  }
  if (d.payments.size() >= static_cast<std::size_t>(kMaxPayments)) {
    return c.refuse(error::kItemLimit);
  }
  // Change comes only from a method that gives it: a card pays at most
  // what is due.
  const auto m = static_cast<std::size_t>(*method - 1);
  if (!s.config.gives_change[m] && d.paid() + *value > d.total()) {
    return c.refuse(error::kNoChange);
  }
  // The last payment a coupon takes pays what is left: no coupon is left
  // that only its cancellation could end.
  if (d.payments.size() + 1 == static_cast<std::size_t>(kMaxPayments) &&
      d.paid() + *value < d.total()) {
    return c.refuse(error::kPaymentIncomplete);
  }
  Printout& p = c.out.printout;
  if (d.phase == CouponPhase::kSelling) print_total(p, d);
  d.phase = CouponPhase::kPaying;
  d.payments.push_back({static_cast<int>(*method - 1), *value});
  p.columns(std::string(trim_right(s.config.payment_names[static_cast<std::size_t>(*method - 1)])),
            money(*value));
}

void close_document(Command& c) {
  // "16", two reserved characters (a digit, then a digit or a blank), the
  // message: "1600" and 168 characters, or "160" and 168 blanks.
  std::string_view t = c.text;
  if (t.size() < 3) return c.refuse(error::kWrongLength);
  bool digit3 = t.size() > 3 && t[3] >= '0' && t[3] <= '9';
  if (t[2] < '0' || t[2] > '9' || (t.size() > 3 && !digit3 && t[3] != ' ')) {
    return c.refuse(error::kBadValue);
  }
  FiscalState& s = c.state;
  Document& d = s.document;
  Printout& p = c.out.printout;
  std::string message = printable(t.size() > 4 ? t.substr(4) : std::string_view());
  switch (d.kind) {
    case DocumentKind::kNone:
      return c.refuse(error::kNoCoupon);
    case DocumentKind::kReport:
      return c.refuse(error::kOutOfSequence);
    case DocumentKind::kVoucher:
      if (!blank(message)) p.line(message);
      document_footer(p, s, c.now);
      d = Document{};
      return;
    case DocumentKind::kCoupon:
      break;
  }
  if (d.phase == CouponPhase::kSelling) return c.refuse(error::kOutOfSequence);
  if (d.paid() < d.total()) return c.refuse(error::kPaymentIncomplete);

  std::int64_t change = d.paid() - d.total();
  if (change > 0) p.columns("TROCO R$", money(change));
  // The registers take the payments net of change, the last payment first.
  std::vector<Payment> net = d.payments;
  std::int64_t left = change;
  for (auto it = net.rbegin(); it != net.rend() && left > 0; ++it) {
    std::int64_t taken = std::min(left, it->value);
    it->value -= taken;
    left -= taken;
  }
  for (const Payment& payment : net) {
    s.day.payments[static_cast<std::size_t>(payment.method)] += payment.value;
  }
  if (!blank(message)) {
    p.rule();
    p.line(message);
  }
  document_footer(p, s, c.now);
  LastCoupon last;
  last.valid = true;
  last.coo = d.coo;
  last.total = d.total();
  last.slots = coupon_slots(d);
  last.payments = net;
  s.last_coupon = last;
  d = Document{};
}

void cancel_open_coupon(Command& c) {
  if (!c.fields_then_blanks(2)) return c.refuse(error::kWrongLength);
  FiscalState& s = c.state;
  Document& d = s.document;
  if (d.kind != DocumentKind::kCoupon) return c.refuse(error::kCancelNotAllowed);
  std::array<std::int64_t, kTaxSlots> slots = coupon_slots(d);
  for (std::size_t k = 0; k < slots.size(); ++k) s.day.slots[k] -= slots[k];
  s.day.cancellations += d.total();
  s.day.cancelled_coupons += 1;
  Printout& p = c.out.printout;
  p.rule();
  p.centered("CUPOM FISCAL CANCELADO");
  p.columns("VALOR CANCELADO R$", money(d.total()));
  document_footer(p, s, c.now);
  LastCoupon last;
  last.valid = true;
  last.cancelled = true;
  last.coo = d.coo;
  s.last_coupon = last;
  d = Document{};
}

void cancel_last_coupon(Command& c) {
  if (!c.fields_then_blanks(2)) return c.refuse(error::kWrongLength);
  if (!c.require_idle()) return;
  FiscalState& s = c.state;
  LastCoupon& last = s.last_coupon;
  if (!last.valid || last.cancelled) return c.refuse(error::kCancelNotAllowed);
  // Only while it is the last document (its linked voucher aside) and its
  // day is still today's.
  if (last.others_since || day_status(s, c.now) != DayStatus::kOpen) {
    return c.refuse(error::kCancelNotAllowed);
  }
  for (std::size_t k = 0; k < last.slots.size(); ++k) s.day.slots[k] -= last.slots[k];
  for (const Payment& payment : last.payments) {
    s.day.payments[static_cast<std::size_t>(payment.method)] -= payment.value;
  }
  s.day.cancellations += last.total;
  s.day.cancelled_coupons += 1;
  last.cancelled = true;
  s.count_document();
  Printout& p = c.out.printout;
  document_header(p, s, c.now, s.coo, "CUPOM FISCAL CANCELADO");
  p.columns("COO DO CUPOM CANCELADO", digits(last.coo, 6));
  p.columns("VALOR CANCELADO R$", money(last.total));
  document_footer(p, s, c.now);
}

}  // namespace tamiro::emulator
