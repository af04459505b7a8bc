/*
 * Turns the fields of each reply struct into the data string that follows the reply header. Status
 * and register replies are joined with separators, so the length of one field moves those after
 * it. The configuration reply has a fixed length: it starts as all filler and each piece is
 * written over it at its own position. Defaults are set on construction and data() only reads the
 * fields, so a test changes them in between.
 */
#include "tests/support/printer_replies.h"

#include <cstdio>

namespace tamiro::testing {
namespace {

namespace st = reply_layout::status;
namespace cfg = reply_layout::configuration;
namespace reg = reply_layout::registers;

// The width is a minimum: 109 at width 4 gives "0109", while a longer number is kept whole.
std::string digits(unsigned long long value, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*llu", width, value);
  return text;
}

// Writes `piece` at reply position `position` of `data`, cut where data ends.
void put(std::string& data, std::size_t position, std::string_view piece) {
  // Reply positions count from the DC4 but the string starts at position 8, so position 89 is
  // index 81. The subtraction is unsigned, so `position` must not be below kPlainDataAt.
  std::size_t at = position - reply_layout::kPlainDataAt;
  for (std::size_t i = 0; i < piece.size() && at + i < data.size(); ++i) data[at + i] = piece[i];
}

std::string padded(std::string_view name, std::size_t width) {
  std::string text(name);
  // Also cuts a name longer than `width`.
  text.resize(width, ' ');
  return text;
}

}  // namespace

std::string StatusReply::data() const {
  static_assert(st::kDayAt == st::kMechanismErrorAt + 2 && st::kStateAt == st::kPaperOutAt + 2,
                "one character and a separator each");
  std::string out;
  // Five flags at two positions each put the state at 8 + 5 * 2 = 18.
  for (char flag : {at8, at10, at12, at14, at16}) {
    out += flag;
    out += reply_layout::kSeparator;
  }
  for (const std::string* field :
       {&state, &field6, &field7, &field8, &start_of_day, &field10, &movement_date}) {
    out += *field;
    out += reply_layout::kSeparator;
  }
  out += field12;
  for (const std::string& field : extra_fields) {
    out += reply_layout::kSeparator;
    out += field;
  }
  return out;
}

ConfigReply::ConfigReply() {
  tax_rates = {"T1700", "T1200", "S0500"};
  for (std::size_t k = 3; k < cfg::kTaxRateCount; ++k) tax_rates[k] = "-0000";
  const char* names[] = {"DINHEIRO", "CHEQUE", "CARTAO", "TICKET"};
  for (std::size_t k = 0; k < cfg::kPaymentNameCount; ++k) {
    payments[k] = k < 4 ? padded(names[k], cfg::kPaymentNameWidth) : std::string("            ---");
  }
  at556.resize(cfg::kHeaderWidth);
  // The letters show which offset was read: index 25 is 'Z' and index 26 is 'A' again.
  for (std::size_t i = 0; i < cfg::kHeaderWidth; ++i) at556[i] = static_cast<char>('A' + i % 26);
}

std::string ConfigReply::data() const {
  std::string out(kEnd - reply_layout::kPlainDataAt, filler);
  for (std::size_t k = 0; k < cfg::kTaxRateCount; ++k) {
    // Cut to the entry's width so that a long value cannot run into the next entry. A short one
    // leaves filler behind it: "S05" reads as "S0500" with the default '0'.
    put(out, cfg::kTaxRatesAt + cfg::kTaxRateWidth * k, tax_rates[k].substr(0, cfg::kTaxRateWidth));
  }
  put(out, cfg::kCurrencyAt, at89.substr(0, cfg::kCurrencyWidth));
  put(out, cfg::kFirmwareAt, at95.substr(0, cfg::kFirmwareWidth));
  for (std::size_t k = 0; k < cfg::kPaymentNameCount; ++k) {
    put(out, cfg::kPaymentNamesAt + cfg::kPaymentNameWidth * k,
        payments[k].substr(0, cfg::kPaymentNameWidth));
  }
  put(out, cfg::kHeaderAt, at556.substr(0, cfg::kHeaderWidth));
  put(out, cfg::kDaylightSavingAt, std::string_view(&daylight_saving, 1));
  return out;
}

RegisterReply::RegisterReply() {
  fields.reserve(kFieldCount);
  for (std::size_t k = 0; k < kFieldCount; ++k) fields.push_back(default_field(k));
}

std::string RegisterReply::default_field(std::size_t k) {
  if (k == reg::kGrandTotal) return digits(123456789012ULL, 18);
  if (k == reg::kPreviousGrandTotal) return digits(120000000000ULL, 18);
  if (k == reg::kCancellationCounter || k == reg::kXReadingCounter ||
      (k >= reg::kNonFiscalCounters && k < reg::kNonFiscalCounters + reg::kNonFiscalCount)) {
    // Field 9 becomes "0109", so each counter shows its own number.
    return digits(100 + k, 4);
  }
  // The field number appears twice, which keeps the values distinct: field 2 gives 3002, padded to
  // "00000000003002".
  return digits(1000 * (k + 1) + k, 14);
}

std::string RegisterReply::data() const {
  std::string out;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    out += fields[k];
    if (k + 1 < fields.size() || last_terminated) out += reply_layout::kSeparator;
  }
  return out;
}

}  // namespace tamiro::testing
