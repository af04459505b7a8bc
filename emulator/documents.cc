/*
 * Lays out fiscal state, fiscal memory records and cheques as text lines on the caller's Printout,
 * changing neither state nor records. The day's documents are built by calling document_header,
 * then the body functions, then document_footer. Callers update the counters first, because they
 * are printed as found. Tax slots and the codes in Z records both get their printed form from
 * rate_name, so a rate looks the same in either.
 */
#include "emulator/documents.h"

#include <array>

#include "emulator/text_format.h"

namespace tamiro::emulator {

namespace {

constexpr std::string_view kEmulatorMark = "EMULADOR TORVI - SEM VALOR FISCAL";

// Centres the title in dashes: " CHEQUE " has 8 characters, so 20 dashes go on each side of 48
// columns. An odd dash falls on the right. A title may have at most 46 characters, as the
// subtraction is unsigned.
void section(Printout& p, std::string_view title) {
  std::string text = " " + std::string(title) + " ";
  std::size_t left = (kPaperColumns - text.size()) / 2;
  std::string line(left, '-');
  line += text;
  line.resize(kPaperColumns, '-');
  p.line(line);
}

std::string trimmed(std::string_view text) { return std::string(trim_right(text)); }

}  // namespace

void document_header(Printout& p, const FiscalState& s, const DateTime& now, int coo,
                     std::string_view title) {
  std::string_view header = s.config.header;
  // The owner's lines are one string, cut every kPaperColumns characters; blank slices print
  // nothing. The last slice may be shorter, so the loop advances by its real length.
  while (!header.empty()) {
    std::string_view line = header.substr(0, kPaperColumns);
    if (!blank(line)) p.line(line);
    header.remove_prefix(line.size());
  }
  p.line("CNPJ: " + s.config.cgc);
  p.line("IE: " + s.config.ie);
  p.rule();
  p.columns(printed_date_time(now), coo > 0 ? "COO:" + digits(coo, 6) : "");
  if (!title.empty()) p.centered(title);
}

void document_footer(Printout& p, const FiscalState& s, const DateTime& now) {
  p.rule();
  p.columns("TORVI" + trimmed(s.config.model) + "  ECF:" + digits(s.config.ecf_number, 3),
            "SERIE:" + s.config.serial);
  p.columns(printed_date_time(now), "CRO:" + digits(s.cro, 4));
  p.centered(kEmulatorMark);
  p.blank();
}

std::string slot_name(const Config& config, int slot) {
  if (slot == kSlotF) return "F";
  if (slot == kSlotI) return "I";
  if (slot == kSlotN) return "N";
  const TaxRate& rate = config.tax_rates[static_cast<std::size_t>(slot)];
  return rate_name(rate.kind, rate.rate);
}

// Only five characters ending in four digits are decoded: "T1800" becomes 'T' with 1800 hundredths
// of a percent. Other codes come back unchanged.
std::string printed_tax_code(std::string_view code) {
  if (code.size() != 5) return std::string(code);
  auto hundredths = parse_digits(code.substr(1));
  if (!hundredths) return std::string(code);
  return rate_name(code[0], static_cast<int>(*hundredths));
}

void item_lines(Printout& p, const Config& config, const Item& item) {
  p.line(digits(item.number, 3) + " " + trimmed(item.code) + " " + trimmed(item.description));
  // unit_price is in thousandths: 1990 becomes 199 cents for two decimals, dropping the last
  // digit. With three decimals, a price that quantity() returns without a comma gets ",000" added.
  std::string price = item.three_decimals ? quantity(item.unit_price) : money(item.unit_price / 10);
  if (item.three_decimals && price.find(',') == std::string::npos) price += ",000";
  p.columns("    " + quantity(item.quantity) + " x " + price + "  " + slot_name(config, item.slot),
            money(item.value));
}

// Reads the live registers, so z_reduction calls it before clearing them and moving
// previous_grand_total forward.
void day_totals(Printout& p, const FiscalState& s) {
  const DayRegisters& d = s.day;
  p.columns("GT INICIAL", money(s.previous_grand_total));
  p.columns("GT FINAL", money(s.grand_total));
  p.columns("VENDA BRUTA", money(s.gross_sales()));
  p.columns("CANCELAMENTOS", money(d.cancellations));
  p.columns("DESCONTOS", money(d.item_discounts + d.subtotal_discounts));
  p.columns("ACRESCIMOS", money(d.item_increases + d.subtotal_increases));
  p.columns("VENDA LIQUIDA", money(s.net_sales()));
  section(p, "TOTALIZADORES FISCAIS");
  for (int slot = 0; slot < kTaxSlots; ++slot) {
    if (slot < kTaxRates && s.config.tax_rates[static_cast<std::size_t>(slot)].kind == '-') {
      continue;
    }
    p.columns(digits(slot + 1, 2) + " " + slot_name(s.config, slot),
              money(d.slots[static_cast<std::size_t>(slot)]));
  }
  section(p, "NAO FISCAIS");
  for (int k = 0; k < kTotalizers; ++k) {
    const std::string& name = s.config.totalizer_names[static_cast<std::size_t>(k)];
    // A nameless totalizer is left out whatever its value.
    if (blank(name)) continue;
    p.columns(digits(k + 1, 2) + " " + pad_right(trimmed(name), 16) +
                  digits(d.nonfiscal_counters[static_cast<std::size_t>(k)], 4),
              money(d.nonfiscal_values[static_cast<std::size_t>(k)]));
  }
  section(p, "MEIOS DE PAGAMENTO");
  for (int m = 0; m < kPaymentMethods; ++m) {
    const std::string& name = s.config.payment_names[static_cast<std::size_t>(m)];
    if (blank(name)) continue;
    p.columns(digits(m + 1, 2) + " " + trimmed(name),
              money(d.payments[static_cast<std::size_t>(m)]));
  }
  // x_reading and z_reduction raise their counters before printing, so these figures include the
  // present document.
  section(p, "CONTADORES");
  p.columns("COO:" + digits(s.coo, 6) + "  GNF:" + digits(s.gnf, 6), "CRZ:" + digits(s.crz, 4));
  p.columns("CUPONS CANCELADOS:" + digits(d.cancelled_coupons, 4) +
                "  LEITURAS X:" + digits(d.x_readings, 4),
            "CRO:" + digits(s.cro, 4));
}

// The range limits only the reductions, not the interventions or users. Date bounds must be
// yyyymmdd, since substr throws past the end: "20240131" prints as 31/01/2024.
void fiscal_memory_lines(Printout& p, const FiscalState& s,
                         const std::vector<FiscalRecord>& records, const ReadingRange& range) {
  p.columns("MODELO: TORVI" + trimmed(s.config.model), "SERIE: " + s.config.serial);
  p.line(range.by_date ? "PERIODO: " + range.first.substr(6, 2) + "/" + range.first.substr(4, 2) +
                             "/" + range.first.substr(0, 4) + " A " + range.last.substr(6, 2) +
                             "/" + range.last.substr(4, 2) + "/" + range.last.substr(0, 4)
                       : "REDUCOES: " + range.first + " A " + range.last);
  auto date_of = [](std::string_view body) {
    return std::string(body.substr(0, 2)) + "/" + std::string(body.substr(2, 2)) + "/" +
           std::string(body.substr(4, 2));
  };
  section(p, "INTERVENCOES");
  for (const FiscalRecord& r : records) {
    // The body has ddmmyy at 0, hour at 6, minute at 8 and CRO at 14; a shorter one is skipped to
    // keep substr in bounds.
    if (r.kind == 'R' && r.body.size() >= 18) {
      p.line("CRO:" + r.body.substr(14, 4) + "  " + date_of(r.body) + " " + r.body.substr(6, 2) +
             ":" + r.body.substr(8, 2));
    }
  }
  section(p, "USUARIOS");
  for (const FiscalRecord& r : records) {
    if (r.kind == 'A' && r.body.size() >= 66) {
      p.line("CNPJ: " + trimmed(r.body.substr(18, 24)));
      p.line("IE: " + trimmed(r.body.substr(42, 24)));
      p.line("CRZ:" + r.body.substr(10, 4) + "  CRO:" + r.body.substr(14, 4) + "  " +
             date_of(r.body));
    }
  }
  section(p, "REDUCOES");
  std::int64_t total = 0;
  int count = 0;
  for (const FiscalRecord& r : records) {
    if (r.kind != 'Z') continue;
    auto z = parse_reduction(r.body);
    if (!z) continue;
    // Both ends are included. Comparing text works because the widths are equal: CRZ 10 becomes
    // "0010", which sorts after "0009".
    bool selected =
        range.by_date
            ? (sortable_date(z->date) >= range.first && sortable_date(z->date) <= range.last)
            : (digits(z->crz, 4) >= range.first && digits(z->crz, 4) <= range.last);
    if (!selected) continue;
    ++count;
    total += z->gross;
    p.columns("CRZ:" + digits(z->crz, 4) + "  CRO:" + digits(z->cro, 4) + "  " + date_of(z->date),
              money(z->gross));
    p.columns("  DESCONTOS", money(z->discounts));
    p.columns("  CANCELAMENTOS", money(z->cancellations));
    for (const TaxTotal& t : z->taxes) p.columns("  " + printed_tax_code(t.code), money(t.value));
  }
  p.rule();
  p.columns("REDUCOES NO PERIODO", digits(count, 4));
  p.columns("TOTAL NO PERIODO", money(total));
}

void cheque_lines(Printout& p, const Cheque& c) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "JANEIRO", "FEVEREIRO", "MARCO",    "ABRIL",   "MAIO",     "JUNHO",
      "JULHO",   "AGOSTO",    "SETEMBRO", "OUTUBRO", "NOVEMBRO", "DEZEMBRO"};
  section(p, "CHEQUE");
  p.columns("", "R$ " + money(c.value));
  p.line(in_words(c.value, trimmed(c.singular), trimmed(c.plural)));
  if (!blank(c.payee)) p.line("A " + trimmed(c.payee));
  // A month that is not a number becomes 0, falls outside 1 to 12 and is printed as given.
  int month = static_cast<int>(parse_digits(c.month).value_or(0));
  std::string month_name = month >= 1 && month <= 12
                               ? std::string(kMonths[static_cast<std::size_t>(month - 1)])
                               : c.month;
  // The two-digit year is compared as text: "95" gives 1995, "07" gives 2007.
  p.line(trimmed(c.city) + ", " + c.day + " DE " + month_name + " DE " +
         (c.year >= "80" ? "19" : "20") + c.year);
  if (!blank(c.message)) p.line(trimmed(c.message));
  p.rule('=');
}

}  // namespace tamiro::emulator
