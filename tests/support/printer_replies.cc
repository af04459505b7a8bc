/*
 * Builds the data part of three printer replies from fields a test may change first. Constructors
 * and member initializers supply the defaults, and each data() call assembles the text afresh. The
 * status and register replies are joined with backslashes, so a longer field moves the later ones,
 * while the configuration reply overwrites fixed positions in a filled string.
 */
#include "tests/support/printer_replies.h"

#include <cstdio>

namespace tamiro::testing {
namespace {

// The width is a minimum: 109 at width 4 gives "0109", and a longer number is kept whole.
std::string digits(unsigned long long value, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*llu", width, value);
  return text;
}

// Writes `piece` at reply position `position` of `data`, cut where data ends.
void put(std::string& data, std::size_t position, std::string_view piece) {
  // Positions count from the reply's start, so position 89 is index 81 here; none may be below
  // kDataStart.
  std::size_t at = position - kDataStart;
  for (std::size_t i = 0; i < piece.size() && at + i < data.size(); ++i) data[at + i] = piece[i];
}

std::string padded(std::string_view name, std::size_t width) {
  std::string text(name);
  text.resize(width, ' ');
  return text;
}

}  // namespace

// Five one-character fields with their separators take 10 characters, which puts state at reply
// position 18.
std::string StatusReply::data() const {
  std::string out;
  out += at8;
  out += '\\';
  out += at10;
  out += '\\';
  out += at12;
  out += '\\';
  out += at14;
  out += '\\';
  out += at16;
  out += '\\';
  for (const std::string* field :
       {&state, &field6, &field7, &field8, &start_of_day, &field10, &movement_date}) {
    out += *field;
    out += '\\';
  }
  out += field12;
  for (const std::string& field : extra_fields) {
    out += '\\';
    out += field;
  }
  return out;
}

ConfigReply::ConfigReply() {
  tax_rates = {"T1700", "T1200", "S0500"};
  for (std::size_t k = 3; k < kTaxRateCount; ++k) tax_rates[k] = "-0000";
  const char* names[] = {"DINHEIRO", "CHEQUE", "CARTAO", "TICKET"};
  for (std::size_t k = 0; k < kPaymentCount; ++k) {
    payments[k] = k < 4 ? padded(names[k], kPaymentWidth) : std::string("            ---");
  }
  at556.resize(kAt556Width);
  for (std::size_t i = 0; i < kAt556Width; ++i) at556[i] = static_cast<char>('A' + i % 26);
}

// The length is fixed at 760 - 8 = 752. Cutting each piece to its width keeps a long one out of
// its neighbour; a short one leaves filler behind it.
std::string ConfigReply::data() const {
  std::string out(kEnd - kDataStart, filler);
  for (std::size_t k = 0; k < kTaxRateCount; ++k) {
    put(out, kTaxRatesAt + kTaxRateWidth * k, tax_rates[k].substr(0, kTaxRateWidth));
  }
  put(out, kAt89, at89.substr(0, 2));
  put(out, kAt95, at95.substr(0, 2));
  for (std::size_t k = 0; k < kPaymentCount; ++k) {
    put(out, kPaymentsAt + kPaymentWidth * k, payments[k].substr(0, kPaymentWidth));
  }
  put(out, kAt556, at556.substr(0, kAt556Width));
  put(out, kDaylightSavingAt, std::string_view(&daylight_saving, 1));
  return out;
}

RegisterReply::RegisterReply() {
  fields.reserve(kFieldCount);
  for (std::size_t k = 0; k < kFieldCount; ++k) fields.push_back(default_field(k));
}

// The field number shows in the value, so reading a wrong field is noticed: field 11 is 1000 * 12
// + 11 = 12011, printed as 120,11, and counter 20 is "0120".
std::string RegisterReply::default_field(std::size_t k) {
  if (k == 0) return digits(123456789012ULL, 18);
  if (k == 1) return digits(120000000000ULL, 18);
  if (k == 9 || k == 10 || (k >= kNonFiscalCounters && k < kNonFiscalCounters + 8)) {
    return digits(100 + k, 4);
  }
  return digits(1000 * (k + 1) + k, 14);
}

std::string RegisterReply::data() const {
  std::string out;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    out += fields[k];
    if (k + 1 < fields.size() || last_terminated) out += '\\';
  }
  return out;
}

}  // namespace tamiro::testing
