#include "emulator/state_codec.h"

#include <charconv>
#include <type_traits>

#include "emulator/text_format.h"

namespace tamiro::emulator {

namespace {

// Writes every field into the rows.
class Encoder {
 public:
  explicit Encoder(StateRows& rows) : rows_(rows) {}
  void field(const std::string& key, std::string& v) { rows_[key] = v; }
  // The width matters only when reading; it is accepted here so that the same call in visit()
  // compiles for both visitors.
  void field(const std::string& key, std::string& v, std::size_t) { rows_[key] = v; }
  void field(const std::string& key, bool& v) { rows_[key] = v ? "1" : "0"; }
  void field(const std::string& key, char& v) { rows_[key] = std::string(1, v); }
  // bool and char are integral too, but in a two-argument call the plain overloads above win.
  // Without them 'A' would be stored as "65".
  template <class Int>
  requires std::is_integral_v<Int>
  void field(const std::string& key, Int& v, long long = 0, long long = 0) {
    rows_[key] = std::to_string(v);
  }
  template <class T, class Each>
  void sequence(const std::string& key, std::vector<T>& items, std::size_t, Each each) {
    // The decoder reads as many items as this row says. When a list shrinks from three items to
    // one, the count becomes "1" and the rows of items 001 and 002 are absent, which makes
    // Store::save_state() delete them.
    rows_[key + ".count"] = std::to_string(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) each(*this, key + "." + digits(i, 3), items[i]);
  }

 private:
  StateRows& rows_;
};

// Reads the fields that the rows hold, keeping the defaults for the others.
class Decoder {
 public:
  explicit Decoder(const StateRows& rows) : rows_(rows) {}
  void field(const std::string& key, std::string& v) {
    if (const std::string* text = find(key)) v = *text;
  }
  // A text of a fixed width (a date, the version digits), kept only when
  // it has that width: the printer cuts it into its parts.
  void field(const std::string& key, std::string& v, std::size_t width) {
    if (const std::string* text = find(key); text != nullptr && text->size() == width) v = *text;
  }
  void field(const std::string& key, bool& v) {
    // A row with any text but "1" reads as false, even "true"; a missing row keeps the default.
    if (const std::string* text = find(key)) v = *text == "1";
  }
  void field(const std::string& key, char& v) {
    if (const std::string* text = find(key); text != nullptr && text->size() == 1) v = (*text)[0];
  }
  // An integer, kept only when it lies in [low, high] (when that range is given).
  template <class Int>
  requires std::is_integral_v<Int>
  void field(const std::string& key, Int& v, long long low = 0, long long high = 0) {
    const std::string* text = find(key);
    if (text == nullptr) return;
    long long value = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The whole text must be a number: "12a", an empty text or one too large for long long leaves
    // v as it was.
    if (ec != std::errc() || end != text->data() + text->size()) return;
    // The default 0, 0 turns this check off. With 0 to 9999, "9999" is taken and "10000" dropped,
    // before the cast could narrow it.
    if (low < high && (value < low || value > high)) return;
    v = static_cast<Int>(value);
  }
  template <class T, class Each>
  void sequence(const std::string& key, std::vector<T>& items, std::size_t limit, Each each) {
    std::size_t count = 0;
    // Since count starts at 0, a missing or refused count gives an empty list, even if item rows
    // exist.
    field(key + ".count", count, 0, static_cast<long long>(limit));
    // Items start from their defaults, so one with a missing or refused row still keeps its place
    // in the list.
    items.assign(count, T{});
    for (std::size_t i = 0; i < count; ++i) each(*this, key + "." + digits(i, 3), items[i]);
  }

 private:
  const std::string* find(const std::string& key) const {
    auto it = rows_.find(key);
    return it == rows_.end() ? nullptr : &it->second;
  }
  const StateRows& rows_;
};

// The array's size is fixed by its type, so no count row is needed, and rows numbered N or higher
// are not looked up.
template <class V, class T, std::size_t N>
void each_of(V& v, const std::string& key, std::array<T, N>& values) {
  for (std::size_t i = 0; i < N; ++i) v.field(key + "." + digits(i, 2), values[i]);
}

template <class V>
void payments(V& v, const std::string& key, std::vector<Payment>& list) {
  v.sequence(key, list, kMaxPayments, [](V& v, const std::string& k, Payment& p) {
    // A refused method leaves the payment in the list with its default method, and its value is
    // still read.
    v.field(k + ".method", p.method, 0, kPaymentMethods - 1);
    v.field(k + ".value", p.value);
  });
}

template <class V>
void visit(V& v, FiscalState& s) {
  Config& c = s.config;
  v.field("config.model", c.model);
  v.field("config.serial", c.serial);
  v.field("config.firmware", c.firmware, 2);
  v.field("config.currency", c.currency_symbol);
  for (std::size_t i = 0; i < c.tax_rates.size(); ++i) {
    v.field("config.tax." + digits(i, 2) + ".kind", c.tax_rates[i].kind);
    v.field("config.tax." + digits(i, 2) + ".rate", c.tax_rates[i].rate, 0, 9999);
  }
  each_of(v, "config.payment", c.payment_names);
  each_of(v, "config.change", c.gives_change);
  each_of(v, "config.totalizer", c.totalizer_names);
  v.field("config.header", c.header);
  v.field("config.cgc", c.cgc);
  v.field("config.ie", c.ie);
  v.field("config.store", c.store_number, 0, 9999);
  v.field("config.ecf", c.ecf_number, 0, 9999);
  v.field("config.made", c.factory_date, 6);

  v.field("gt", s.grand_total);
  v.field("gt.previous", s.previous_grand_total);
  v.field("coo", s.coo, 0, 999999);
  v.field("crz", s.crz, 0, 9999);
  v.field("cro", s.cro, 0, 9999);
  v.field("gnf", s.gnf, 0, 999999);
  v.field("day.open", s.day_open);
  v.field("day.start", s.day_start_date, 6);
  v.field("day.movement", s.movement_date, 6);
  v.field("day.last_z", s.last_z_date, 6);
  v.field("clock.offset", s.clock_offset, -kMaxClockOffset, kMaxClockOffset);

  DayRegisters& d = s.day;
  v.field("day.item_increases", d.item_increases);
  v.field("day.subtotal_increases", d.subtotal_increases);
  v.field("day.item_discounts", d.item_discounts);
  v.field("day.subtotal_discounts", d.subtotal_discounts);
  v.field("day.cancellations", d.cancellations);
  v.field("day.cancelled_coupons", d.cancelled_coupons);
  v.field("day.x_readings", d.x_readings);
  each_of(v, "day.nonfiscal_value", d.nonfiscal_values);
  each_of(v, "day.nonfiscal_count", d.nonfiscal_counters);
  each_of(v, "day.payment", d.payments);
  each_of(v, "day.slot", d.slots);

  Document& doc = s.document;
  int kind = static_cast<int>(doc.kind);
  int phase = static_cast<int>(doc.phase);
  v.field("document.kind", kind, 0, 3);
  v.field("document.phase", phase, 0, 2);
  doc.kind = static_cast<DocumentKind>(kind);
  doc.phase = static_cast<CouponPhase>(phase);
  v.field("document.coo", doc.coo);
  v.sequence("document.item", doc.items, kMaxItems, [](V& v, const std::string& k, Item& item) {
    v.field(k + ".number", item.number);
    v.field(k + ".code", item.code);
    v.field(k + ".description", item.description);
    v.field(k + ".quantity", item.quantity);
    v.field(k + ".price", item.unit_price);
    v.field(k + ".three_decimals", item.three_decimals);
    v.field(k + ".slot", item.slot, 0, kTaxSlots - 1);
    v.field(k + ".value", item.value);
    v.field(k + ".discount", item.discount);
    v.field(k + ".cancelled", item.cancelled);
  });
  payments(v, "document.payment", doc.payments);
  each_of(v, "document.adjustment", doc.adjustment);
  v.field("document.subtotal_discount", doc.subtotal_discount);
  v.field("document.subtotal_increase", doc.subtotal_increase);

  LastCoupon& last = s.last_coupon;
  v.field("last.valid", last.valid);
  v.field("last.cancelled", last.cancelled);
  v.field("last.voucher", last.voucher_issued);
  v.field("last.others_since", last.others_since);
  v.field("last.coo", last.coo);
  v.field("last.total", last.total);
  each_of(v, "last.slot", last.slots);
  payments(v, "last.payment", last.payments);

  v.field("dst", s.dst);
  v.field("paper.out", s.paper_out);
  v.field("paper.low", s.paper_low);
  v.field("mechanism.error", s.mechanism_error);
  v.field("fiscal_memory.error", s.fiscal_memory_error);
  v.field("drawer.open", s.drawer_open);
  v.field("fm.cursor", s.fm_cursor, -1, 1000000);

  v.field("stats.frames", s.stats.frames);
  v.field("stats.bytes_received", s.stats.bytes_received);
  v.field("stats.bytes_sent", s.stats.bytes_sent);
  v.field("stats.lines_printed", s.stats.lines_printed);
  v.field("stats.printing_ms", s.stats.printing_ms);
}

}  // namespace

StateRows encode_state(const FiscalState& state) {
  StateRows rows;
  // visit() needs a mutable state because the decoder writes through it, so the const argument is
  // copied.
  FiscalState copy = state;
  Encoder encoder(rows);
  visit(encoder, copy);
  return rows;
}

FiscalState decode_state(const StateRows& rows) {
  FiscalState state;
  Decoder decoder(rows);
  visit(decoder, state);
  return state;
}

}  // namespace tamiro::emulator
