/*
 * Turns the day's registers into the text of a Z record and reads such a text back.
 * reduction_record gathers the figures from the state and hands them to reduction_body, whose
 * layout parse_reduction undoes, so a change to one needs the same change in the other. The date
 * helpers serve clock_change_refused, which compares a wanted date with those already on record.
 */
#include "emulator/fiscal_records.h"

#include "emulator/text_format.h"

namespace tamiro::emulator {

// Slots 13 to 15 must be answered first: tax_rates has only 13 entries and no place for them. A
// rate of {'S', 500} gives "S0500".
std::string record_tax_code(const Config& config, int slot) {
  if (slot == kSlotF) return "F";
  if (slot == kSlotI) return "I";
  if (slot == kSlotN) return "N";
  const TaxRate& rate = config.tax_rates[static_cast<std::size_t>(slot)];
  return std::string(1, rate.kind) + digits(rate.rate, 4);
}

FiscalRecord reduction_record(const FiscalState& state, const DateTime& now, int crz) {
  ReductionRecord r;
  r.date = ddmmyy(now);
  r.time = hhmm(now);
  r.crz = crz;
  r.cro = state.cro;
  // Gross sales are the grand total less the one at the last Z, so the record must be made before
  // the previous grand total is moved up.
  r.gross = state.gross_sales();
  r.discounts = state.day.item_discounts + state.day.subtotal_discounts;
  r.cancellations = state.day.cancellations;
  for (int slot = 0; slot < kTaxSlots; ++slot) {
    // Free rates get no field. The test on kTaxRates comes first so that slots 13 to 15 do not
    // index tax_rates; those three are written even when zero.
    if (slot < kTaxRates && state.config.tax_rates[static_cast<std::size_t>(slot)].kind == '-') {
      continue;
    }
    r.taxes.push_back(
        {record_tax_code(state.config, slot), state.day.slots[static_cast<std::size_t>(slot)]});
  }
  return {'Z', reduction_body(r)};
}

std::string reduction_body(const ReductionRecord& r) {
  std::string body = r.date + r.time + digits(r.crz, 4) + digits(r.cro, 4) + "\\";
  body += digits(r.gross, 14) + "\\" + digits(r.discounts, 14) + "\\" +
          digits(r.cancellations, 14) + "\\";
  for (const TaxTotal& t : r.taxes) body += t.code + "\\" + digits(t.value, 14) + "\\";
  return body;
}

std::optional<ReductionRecord> parse_reduction(std::string_view body) {
  // 6 + 4 + 4 + 4 characters put the first backslash at position 18.
  if (body.size() < 19 || body[18] != '\\') return std::nullopt;
  ReductionRecord r;
  r.date = std::string(body.substr(0, 6));
  r.time = std::string(body.substr(6, 4));
  auto crz = parse_digits(body.substr(10, 4));
  auto cro = parse_digits(body.substr(14, 4));
  if (!crz || !cro) return std::nullopt;
  r.crz = static_cast<int>(*crz);
  r.cro = static_cast<int>(*cro);
  std::vector<std::string_view> fields;
  std::string_view rest = body.substr(19);
  while (!rest.empty()) {
    std::size_t end = rest.find('\\');
    fields.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (fields.size() < 3) return std::nullopt;
  auto gross = parse_digits(fields[0]);
  auto discounts = parse_digits(fields[1]);
  auto cancellations = parse_digits(fields[2]);
  if (!gross || !discounts || !cancellations) return std::nullopt;
  r.gross = *gross;
  r.discounts = *discounts;
  r.cancellations = *cancellations;
  // A last code without a total is dropped and an unreadable total counts as 0, while a bad figure
  // among the first three fields fails the whole parse.
  for (std::size_t i = 3; i + 1 < fields.size(); i += 2) {
    r.taxes.push_back({std::string(fields[i]), parse_digits(fields[i + 1]).value_or(0)});
  }
  return r;
}

std::string header_block(const Config& config) {
  return "\\" + pad_right(config.model, 4) + pad_right(config.serial, 10) +
         pad_right(config.firmware, 2);
}

std::string record_block(const FiscalRecord& record) {
  return "\\" + std::string(1, record.kind) + record.body;
}

std::string sortable_date(std::string_view ddmmyy) {
  if (ddmmyy.size() < 6) return "000000";
  std::string yy(ddmmyy.substr(4, 2));
  // Comparing as text is enough for two digits: "311224" becomes "20241231" and "010185" becomes
  // "19850101".
  std::string century = yy >= "80" ? "19" : "20";
  return century + yy + std::string(ddmmyy.substr(2, 2)) + std::string(ddmmyy.substr(0, 2));
}

namespace {

std::string slashed(std::string_view ddmmyy) {
  return std::string(ddmmyy.substr(0, 2)) + "/" + std::string(ddmmyy.substr(2, 2)) + "/" +
         std::string(ddmmyy.substr(4, 2));
}

}  // namespace

std::string clock_change_refused(const FiscalState& state, const FiscalMemory& memory,
                                 const DateTime& wanted) {
  const std::string date = sortable_date(ddmmyy(wanted));
  if (state.crz > 0 && memory.size() > 0) {
    std::string last = memory.at(memory.size() - 1).body.substr(0, 6);
    // Only the dates are compared, so an earlier hour on the same day passes.
    if (last.size() == 6 && date < sortable_date(last)) {
      return "the clock cannot go back before the date of the last record of the fiscal memory (" +
             slashed(last) + ")";
    }
  }
  // A start date that is too short sorts as "000000", below the wanted date, so slashed() is not
  // reached with text it cannot cut.
  if (state.day_open && date < sortable_date(state.day_start_date)) {
    return "the clock cannot go back before the start of the open fiscal day (" +
           slashed(state.day_start_date) + ")";
  }
  return "";
}

bool no_fiscal_record(const FiscalState& state) { return state.crz == 0 && !state.day_open; }

}  // namespace tamiro::emulator
