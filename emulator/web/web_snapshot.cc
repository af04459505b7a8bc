/*
 * Turns the printer's stored state into one JSON document for the live view. state_document()
 * opens a read transaction, loads the state, the faults and the exchanges, and then has the
 * helpers append their sections to a single JsonWriter before it ends the transaction. Each
 * section helper starts with a key, so it may only be called while an object is open, and it
 * closes whatever it opens. Amounts, quantities and rates go out as formatted text, counters as
 * JSON numbers, and codes count from "01" where the arrays count from 0.
 */
#include "emulator/web/web_snapshot.h"

#include "emulator/documents.h"
#include "emulator/fiscal_records.h"
#include "emulator/text_format.h"
#include "emulator/web/web_json.h"
#include "wire/hex.h"
#include "wire/trace_line.h"

namespace tamiro::emulator {

namespace {

// Puts slashes between the three pairs of digits, "310124" giving "31/01/24". All zeros, or any
// length but six, gives an empty string, so the reader must take "" as no date.
std::string date_of(const std::string& ddmmyy) {
  if (ddmmyy.size() != 6 || ddmmyy == "000000") return "";
  return ddmmyy.substr(0, 2) + "/" + ddmmyy.substr(2, 2) + "/" + ddmmyy.substr(4, 2);
}

// kNone leaves the switch and shares the last return with any value outside the enumeration. With
// no default label, a compiler that warns about switches can point out a kind added later.
std::string_view document_kind(DocumentKind kind) {
  switch (kind) {
    case DocumentKind::kCoupon:
      return "coupon";
    case DocumentKind::kVoucher:
      return "voucher";
    case DocumentKind::kReport:
      return "report";
    case DocumentKind::kNone:
      break;
  }
  return "none";
}

// Selling is also the answer for a value that matches no case, so a new phase shows as "selling"
// until it is given a case here.
std::string_view phase_name(CouponPhase phase) {
  switch (phase) {
    case CouponPhase::kTotalling:
      return "totalling";
    case CouponPhase::kPaying:
      return "paying";
    case CouponPhase::kSelling:
      break;
  }
  return "selling";
}

// `method` counts from 0 and is not checked here; the caller must pass an index within
// payment_names. The trimmed name is copied into a string of its own, so the result does not
// depend on the configuration staying alive.
std::string payment_name(const Config& c, int method) {
  return std::string(trim_right(c.payment_names[static_cast<std::size_t>(method)]));
}

// Writes the kind and the COO for every document, but phase, items, payments and totals only for a
// coupon. A reader must therefore look at "kind" before it expects the other keys.
void document(JsonWriter& j, const FiscalState& s) {
  const Document& d = s.document;
  j.key("document").begin_object();
  j.key("kind").text(document_kind(d.kind));
  j.key("coo").number(d.coo);
  if (d.kind == DocumentKind::kCoupon) {
    j.key("phase").text(phase_name(d.phase));
    j.key("items").begin_array();
    for (const Item& item : d.items) {
      // The unit price has one decimal more than money() takes. With three_decimals set, 2499
      // keeps all its digits through quantity(); otherwise 2490 is divided by 10 and money() gets
      // 249.
      std::string price =
          item.three_decimals ? quantity(item.unit_price) : money(item.unit_price / 10);
      // A cancelled item stays in the list with its flag set, so item numbers on the page match
      // the coupon's. A zero discount is written as an empty text, which tells it from an amount.
      j.begin_object()
          .key("number")
          .number(item.number)
          .key("code")
          .text(trim_right(item.code))
          .key("description")
          .text(trim_right(item.description))
          .key("quantity")
          .text(quantity(item.quantity))
          .key("price")
          .text(price)
          .key("tax")
          .text(slot_name(s.config, item.slot))
          .key("value")
          .text(money(item.value))
          .key("discount")
          .text(item.discount != 0 ? money(item.discount) : "")
          .key("cancelled")
          .boolean(item.cancelled)
          .end_object();
    }
    j.end_array();
    j.key("payments").begin_array();
    for (const Payment& p : d.payments) {
      j.begin_object()
          .key("method")
          .text(payment_name(s.config, p.method))
          .key("value")
          .text(money(p.value))
          .end_object();
    }
    j.end_array();
    j.key("total").text(money(d.total()));
    j.key("paid").text(money(d.paid()));
  }
  j.end_object();
}

// Gross and net come from the state's own methods, the other figures straight from the day's
// registers. Discounts and increases each join the item and subtotal registers into one amount.
void registers(JsonWriter& j, const FiscalState& s) {
  const DayRegisters& d = s.day;
  j.key("day_registers").begin_object();
  j.key("gross").text(money(s.gross_sales()));
  j.key("cancellations").text(money(d.cancellations));
  j.key("discounts").text(money(d.item_discounts + d.subtotal_discounts));
  j.key("increases").text(money(d.item_increases + d.subtotal_increases));
  j.key("net").text(money(s.net_sales()));
  j.key("cancelled_coupons").number(d.cancelled_coupons);
  j.key("x_readings").number(d.x_readings);
  j.key("taxes").begin_array();
  for (int slot = 0; slot < kTaxSlots; ++slot) {
    // Slots below kTaxRates are the programmable ones and are left out when their kind is '-'; the
    // slots after them are always listed. The range test must come first, since it keeps the index
    // within tax_rates.
    if (slot < kTaxRates && s.config.tax_rates[static_cast<std::size_t>(slot)].kind == '-') {
      continue;
    }
    // The code comes from the slot's position, not from a count of rows: with slot 1 left out,
    // "01" is followed by "03".
    j.begin_object()
        .key("code")
        .text(digits(slot + 1, 2))
        .key("name")
        .text(slot_name(s.config, slot))
        .key("value")
        .text(money(d.slots[static_cast<std::size_t>(slot)]))
        .end_object();
  }
  j.end_array();
  j.key("payments").begin_array();
  for (int m = 0; m < kPaymentMethods; ++m) {
    // A blank name marks a method that is not programmed, and its row is left out; the codes of
    // the others do not move.
    if (blank(s.config.payment_names[static_cast<std::size_t>(m)])) continue;
    j.begin_object()
        .key("code")
        .text(digits(m + 1, 2))
        .key("name")
        .text(payment_name(s.config, m))
        .key("value")
        .text(money(d.payments[static_cast<std::size_t>(m)]))
        .end_object();
  }
  j.end_array();
  j.key("nonfiscal").begin_array();
  // Totalizers follow the same rule as payment methods, and each row carries both the amount and
  // how many times it was used.
  for (int t = 0; t < kTotalizers; ++t) {
    const std::string& name = s.config.totalizer_names[static_cast<std::size_t>(t)];
    if (blank(name)) continue;
    j.begin_object()
        .key("code")
        .text(digits(t + 1, 2))
        .key("name")
        .text(trim_right(name))
        .key("value")
        .text(money(d.nonfiscal_values[static_cast<std::size_t>(t)]))
        .key("count")
        .number(d.nonfiscal_counters[static_cast<std::size_t>(t)])
        .end_object();
  }
  j.end_array();
  j.end_object();
}

void faults(JsonWriter& j, const std::vector<Fault>& waiting) {
  // The array is written even when no fault waits, so the key is present in every document.
  j.key("faults").begin_array();
  for (const Fault& f : waiting) {
    j.begin_object()
        .key("kind")
        .text(fault_name(f.kind))
        .key("remaining")
        .number(f.remaining)
        .key("amount")
        .number(f.amount)
        .key("detail")
        .text(f.detail)
        .end_object();
  }
  j.end_array();
}

// The last frames and answers, each as the trace shows bytes: in
// hexadecimal and as text.
void exchanges(JsonWriter& j, const std::vector<Exchange>& kept) {
  // The time is the one stored with the exchange, not the current clock, so an unchanged list
  // gives the same text at every look.
  j.key("exchanges").begin_array();
  for (const Exchange& e : kept) {
    j.begin_object()
        .key("time")
        .text(trace_line::time_of_day(e.at_ms))
        .key("good")
        .boolean(e.good)
        .key("frame_hex")
        .text(hex::spaced(e.frame))
        .key("frame")
        .text(trace_line::printable(e.frame))
        .key("answer_hex")
        .text(hex::spaced(e.answer))
        .key("answer")
        .text(trace_line::printable(e.answer))
        .end_object();
  }
  j.end_array();
}

// A reduction's tax code as the rest of the page names a slot: "T1800"
// (the record's kind and rate) is "T18,00%"; "F", "I" and "N" stay.
std::string tax_code_name(std::string_view code) {
  if (code.size() != 5) return std::string(code);
  int hundredths = 0;
  // Builds the rate digit by digit: "1800" runs 1, 18, 180, 1800. Four digits give at most 9999,
  // so the int cannot overflow, and any other character returns the code as it came.
  for (char c : code.substr(1)) {
    if (c < '0' || c > '9') return std::string(code);
    hundredths = hundredths * 10 + (c - '0');
  }
  return rate_name(code[0], hundredths);
}

// "records" counts everything in the memory, while "reductions" lists only the records of kind 'Z'
// whose body can be parsed. The two numbers may differ, and a record that does not parse is passed
// over without failing the document.
void fiscal_memory(JsonWriter& j, FiscalMemory& memory) {
  j.key("fiscal_memory").begin_object();
  j.key("records").number(static_cast<std::int64_t>(memory.size()));
  j.key("reductions").begin_array();
  for (std::size_t i = 0; i < memory.size(); ++i) {
    FiscalRecord record = memory.at(i);
    if (record.kind != 'Z') continue;
    auto z = parse_reduction(record.body);
    if (!z) continue;
    // This chain leaves the reduction's object open, so that the taxes written next fall inside
    // it; the end_object() after the tax loop closes it. A time of four characters gets a colon,
    // "0935" becoming "09:35", and any other length is shown as stored.
    j.begin_object()
        .key("crz")
        .number(z->crz)
        .key("cro")
        .number(z->cro)
        .key("date")
        .text(date_of(z->date))
        .key("time")
        .text(z->time.size() == 4 ? z->time.substr(0, 2) + ":" + z->time.substr(2) : z->time)
        .key("gross")
        .text(money(z->gross))
        .key("discounts")
        .text(money(z->discounts))
        .key("cancellations")
        .text(money(z->cancellations));
    j.key("taxes").begin_array();
    for (const TaxTotal& t : z->taxes) {
      j.begin_object()
          .key("code")
          .text(t.code)
          .key("name")
          .text(tax_code_name(t.code))
          .key("value")
          .text(money(t.value))
          .end_object();
    }
    j.end_array().end_object();
  }
  j.end_array();
  j.end_object();
}

// The set-up as "torvi-emu config" has it: the identity, the owner's lines
// and every programmed rate, method and totalizer.
void set_up(JsonWriter& j, const Config& c) {
  j.key("set_up").begin_object();
  j.key("serial").text(trim_right(c.serial));
  j.key("store").text(digits(c.store_number, 4));
  j.key("ecf").text(digits(c.ecf_number, 3));
  j.key("header").begin_array();
  // The header is one string cut every 48 characters. Padded to 168 it gives four pieces, at 0,
  // 48, 96 and 144, the last one 24 long because substr() stops at the end. Blank lines are kept
  // as empty texts, so each line holds its place.
  std::string header = pad_right(c.header, 168);
  for (std::size_t at = 0; at < header.size(); at += 48) {
    j.text(trim_right(std::string_view(header).substr(at, 48)));
  }
  j.end_array();
  j.key("tax_rates").begin_array();
  for (std::size_t r = 0; r < c.tax_rates.size(); ++r) {
    if (c.tax_rates[r].kind == '-') continue;
    j.begin_object()
        .key("code")
        .text(digits(static_cast<std::int64_t>(r + 1), 2))
        .key("kind")
        .text(std::string(1, c.tax_rates[r].kind))
        .key("rate")
        .text(percent(c.tax_rates[r].rate))
        .end_object();
  }
  j.end_array();
  // Takes any indexable list of names, so the payment methods and the totalizers share one loop
  // though their lists may differ in size. Blank entries are skipped and the rest keep their
  // position as code.
  auto names = [&j](const char* key, const auto& list) {
    j.key(key).begin_array();
    for (std::size_t k = 0; k < list.size(); ++k) {
      if (blank(list[k])) continue;
      j.begin_object()
          .key("code")
          .text(digits(static_cast<std::int64_t>(k + 1), 2))
          .key("name")
          .text(trim_right(list[k]))
          .end_object();
    }
    j.end_array();
  };
  names("payment_methods", c.payment_names);
  names("totalizers", c.totalizer_names);
  j.end_object();
}

}  // namespace

// The caller's printer must have no read under way, as this begins one itself. When begin_read()
// fails there is nothing to roll back; every later return ends the transaction first.
std::optional<std::string> state_document(TorviPrinter& printer, std::string& problem) {
  Store& store = printer.store();
  if (!store.begin_read()) {
    problem = store.last_error();
    return std::nullopt;
  }
  auto state = store.load_state();
  // Each load runs only if the one before it succeeded, so after a failure no further call is made
  // on the store and last_error() still tells of the first one.
  auto waiting = state ? store.faults() : std::nullopt;
  auto kept = waiting ? store.exchanges() : std::nullopt;
  if (!state || !waiting || !kept) {
    // The reason is copied before the rollback, which is itself a call on the store and could
    // replace it.
    problem = store.last_error();
    store.rollback();
    return std::nullopt;
  }
  const FiscalState& s = *state;
  const Config& c = s.config;
  JsonWriter j;
  j.begin_object();
  // The model is shown behind the fixed prefix "TORVI". The firmware text gets a point after its
  // first character, so "0310" reads "0.310".
  j.key("printer")
      .begin_object()
      .key("serial")
      .text(c.serial)
      .key("model")
      .text("TORVI" + std::string(trim_right(c.model)))
      .key("firmware")
      .text(c.firmware.substr(0, 1) + "." + c.firmware.substr(1))
      .key("dst")
      .boolean(s.dst)
      .end_object();
  j.key("day")
      .begin_object()
      .key("open")
      .boolean(s.day_open)
      .key("start")
      .text(date_of(s.day_start_date))
      .key("movement")
      .text(date_of(s.movement_date))
      .end_object();
  document(j, s);
  j.key("last_coupon").begin_object().key("valid").boolean(s.last_coupon.valid);
  // Without a valid last coupon the object holds only "valid": false, and the reader must test
  // that before using the COO or the total.
  if (s.last_coupon.valid) {
    j.key("coo")
        .number(s.last_coupon.coo)
        .key("total")
        .text(money(s.last_coupon.total))
        .key("cancelled")
        .boolean(s.last_coupon.cancelled);
  }
  j.end_object();
  j.key("counters")
      .begin_object()
      .key("coo")
      .number(s.coo)
      .key("crz")
      .number(s.crz)
      .key("cro")
      .number(s.cro)
      .key("gnf")
      .number(s.gnf)
      .end_object();
  j.key("grand_total").text(money(s.grand_total));
  j.key("previous_grand_total").text(money(s.previous_grand_total));
  registers(j, s);
  set_up(j, c);
  // The same rows as set_up() writes under "set_up", here at the top level of the document. A
  // change to the fields of one list has to be made in the other too if they are to stay alike.
  j.key("tax_rates").begin_array();
  for (int r = 0; r < kTaxRates; ++r) {
    const TaxRate& rate = c.tax_rates[static_cast<std::size_t>(r)];
    if (rate.kind == '-') continue;
    j.begin_object()
        .key("code")
        .text(digits(r + 1, 2))
        .key("kind")
        .text(std::string(1, rate.kind))
        .key("rate")
        .text(percent(rate.rate))
        .end_object();
  }
  j.end_array();
  j.key("devices")
      .begin_object()
      .key("paper")
      .text(s.paper_out   ? "out"
            : s.paper_low ? "low"
                          : "ok")
      .key("drawer")
      .text(s.drawer_open ? "open" : "shut")
      .key("mechanism")
      .text(s.mechanism_error ? "error" : "ok")
      .end_object();
  faults(j, *waiting);
  exchanges(j, *kept);
  // Comes before the rollback, so whatever it reads through the store belongs to the same
  // transaction as the counters and registers above.
  fiscal_memory(j, store.fiscal_memory());
  j.key("line")
      .begin_object()
      .key("frames")
      .number(s.stats.frames)
      .key("bytes_in")
      .number(s.stats.bytes_received)
      .key("bytes_out")
      .number(s.stats.bytes_sent)
      .key("lines_printed")
      .number(s.stats.lines_printed)
      .end_object();
  j.end_object();
  // Nothing was written, so a rollback is enough to end the read. It can come before the return
  // because the writer holds the whole text in its own string.
  store.rollback();
  return j.str();
}

}  // namespace tamiro::emulator
