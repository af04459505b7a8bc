#include "emulator/set_up.h"

#include <array>
#include <functional>
#include <set>
#include <vector>

#include "emulator/fiscal_records.h"
#include "emulator/text_format.h"

namespace tamiro::emulator {

namespace {

constexpr std::size_t kNameWidth = 15;
constexpr std::size_t kSerialWidth = 10;
constexpr std::size_t kCnpjWidth = 18;  // "12.345.678/0001-90"
constexpr std::size_t kIeWidth = 15;    // "123.456.789.110"
// The payment method and the totalizers that tamiro's non-fiscal entries
// name in every text they send: cash (01), withdrawals (02), supplies (03).
constexpr std::size_t kCashMethod = 0;
constexpr std::size_t kWithdrawals = 1;
constexpr std::size_t kSupplies = 2;
constexpr std::size_t kHeaderWidth = 168;
constexpr std::size_t kHeaderLine = 48;  // the paper's width
constexpr std::size_t kHeaderLines = 4;  // three of 48 and one of 24

std::size_t header_line_width(std::size_t line) {
  return line + 1 < kHeaderLines ? kHeaderLine : kHeaderWidth - kHeaderLine * (kHeaderLines - 1);
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// A text the printer can store and hand back in its replies: printable
// ASCII without the replies' field separator.
std::string text_problem(std::string_view text, std::size_t width) {
  if (text.size() > width) return "is longer than " + std::to_string(width) + " characters";
  for (char ch : text) {
    auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte > 0x7E) return "holds a character that is not printable ASCII";
    if (ch == '\\') return "holds \"\\\", which separates the fields of the printer's replies";
  }
  return "";
}

std::string rate_text(const TaxRate& rate) {
  if (rate.kind == '-') return "";
  return std::string(1, rate.kind) + " " + digits(rate.rate / 100, 2) + "," +
         digits(rate.rate % 100, 2);
}

std::string header_line(const Config& c, std::size_t line) {
  std::string header = pad_right(c.header, kHeaderWidth);
  return std::string(trim_right(header.substr(line * kHeaderLine, header_line_width(line))));
}

// One key of the file: where it goes in the configuration.
struct Key {
  std::string section;
  std::string name;
  // Takes the value into the configuration, or says why it cannot.
  std::function<std::string(std::string_view, Config&)> take;
  // A key that files written before it existed lack: when it is absent the
  // printer keeps its value.
  bool optional = false;
};

std::string take_name(std::string_view value, std::string& name) {
  std::string problem = text_problem(value, kNameWidth);
  if (!problem.empty()) return "the name " + problem;
  name = value.empty() ? std::string() : pad_right(value, kNameWidth);
  return "";
}

// A tax number: digits and the marks that group them (". / -"), and for
// the IE capital letters too ("ISENTO").
std::string take_tax_number(std::string_view value, std::size_t width, bool letters,
                            std::string& number) {
  if (value.empty() || value.size() > width) {
    return "takes 1 to " + std::to_string(width) + " characters";
  }
  for (char ch : value) {
    bool ok = (ch >= '0' && ch <= '9') || ch == '.' || ch == '/' || ch == '-' ||
              (letters && ch >= 'A' && ch <= 'Z');
    if (!ok) {
      return letters ? "takes capital letters, digits and \". / -\" only"
                     : "takes digits and \". / -\" only";
    }
  }
  number = std::string(value);
  return "";
}

// "01 02": the payment methods that give change, each once.
std::string take_change(std::string_view value, std::array<bool, kPaymentMethods>& gives) {
  std::array<bool, kPaymentMethods> taken{};
  while (!value.empty()) {
    std::size_t end = value.find(' ');
    std::string_view word = value.substr(0, end);
    value.remove_prefix(end == std::string_view::npos ? value.size() : end + 1);
    if (word.empty()) continue;
    auto m = parse_digits(word);
    if (word.size() != 2 || !m || *m < 1 || *m > kPaymentMethods) {
      return "takes the numbers of the methods that give change, such as \"01 02\"";
    }
    if (taken[static_cast<std::size_t>(*m - 1)]) {
      return "names method " + std::string(word) + " twice";
    }
    taken[static_cast<std::size_t>(*m - 1)] = true;
  }
  gives = taken;
  return "";
}

std::string take_number(std::string_view value, int largest, int& number) {
  auto n = parse_digits(value);
  if (!n || *n < 1 || *n > largest) return "takes a number from 1 to " + std::to_string(largest);
  number = static_cast<int>(*n);
  return "";
}

std::string take_rate(std::string_view value, TaxRate& rate) {
  if (value.empty()) {
    rate = TaxRate{};
    return "";
  }
  // "T 18,00": the kind, a blank, the rate with two decimals.
  if (value.size() != 7 || (value[0] != 'T' && value[0] != 'S') || value[1] != ' ' ||
      value[4] != ',') {
    return "takes a kind (T goods tax, S service tax) and a rate such as \"T 18,00\"";
  }
  auto whole = parse_digits(value.substr(2, 2));
  auto cents = parse_digits(value.substr(5, 2));
  if (!whole || !cents) return "takes a rate of two digits, a comma and two digits, such as 18,00";
  rate.kind = value[0];
  rate.rate = static_cast<int>(*whole * 100 + *cents);
  return "";
}

std::vector<Key> keys() {
  std::vector<Key> list;
  list.push_back({"printer", "serial", [](std::string_view v, Config& c) -> std::string {
                    if (v.empty() || v.size() > kSerialWidth) return "takes 1 to 10 characters";
                    for (char ch : v) {
                      bool ok = (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z');
                      if (!ok) return "takes capital letters and digits only";
                    }
                    c.serial = pad_right(v, kSerialWidth);
                    return "";
                  }});
  list.push_back({"printer", "store", [](std::string_view v, Config& c) {
                    return take_number(v, 9999, c.store_number);
                  }});
  list.push_back({"printer", "ecf",
                  [](std::string_view v, Config& c) { return take_number(v, 999, c.ecf_number); }});
  list.push_back(
      {"printer", "cnpj",
       [](std::string_view v, Config& c) { return take_tax_number(v, kCnpjWidth, false, c.cgc); },
       true});
  list.push_back(
      {"printer", "ie",
       [](std::string_view v, Config& c) { return take_tax_number(v, kIeWidth, true, c.ie); },
       true});
  for (std::size_t line = 0; line < kHeaderLines; ++line) {
    list.push_back({"header", "line" + std::to_string(line + 1),
                    [line](std::string_view v, Config& c) -> std::string {
                      std::string problem = text_problem(v, header_line_width(line));
                      if (!problem.empty()) return "the line " + problem;
                      std::string header = pad_right(c.header, kHeaderWidth);
                      header.replace(line * kHeaderLine, header_line_width(line),
                                     pad_right(v, header_line_width(line)));
                      c.header = header;
                      return "";
                    }});
  }
  for (std::size_t k = 0; k < static_cast<std::size_t>(kTaxRates); ++k) {
    list.push_back({"tax_rates", digits(static_cast<std::int64_t>(k + 1), 2),
                    [k](std::string_view v, Config& c) { return take_rate(v, c.tax_rates[k]); }});
  }
  for (std::size_t m = 0; m < static_cast<std::size_t>(kPaymentMethods); ++m) {
    list.push_back(
        {"payment_methods", digits(static_cast<std::int64_t>(m + 1), 2),
         [m](std::string_view v, Config& c) { return take_name(v, c.payment_names[m]); }});
  }
  list.push_back({"payment_methods", "change",
                  [](std::string_view v, Config& c) { return take_change(v, c.gives_change); },
                  true});
  for (std::size_t t = 0; t < static_cast<std::size_t>(kTotalizers); ++t) {
    list.push_back(
        {"totalizers", digits(static_cast<std::int64_t>(t + 1), 2),
         [t](std::string_view v, Config& c) { return take_name(v, c.totalizer_names[t]); }});
  }
  return list;
}

const std::set<std::string> kSections = {"printer", "header", "tax_rates", "payment_methods",
                                         "totalizers"};

}  // namespace

void copy_set_up(const Config& from, Config& to) {
  to.serial = from.serial;
  to.store_number = from.store_number;
  to.ecf_number = from.ecf_number;
  to.cgc = from.cgc;
  to.ie = from.ie;
  to.header = from.header;
  to.tax_rates = from.tax_rates;
  to.payment_names = from.payment_names;
  to.gives_change = from.gives_change;
  to.totalizer_names = from.totalizer_names;
}

// A value as the file keeps it: in double quotes when its reading would
// otherwise change it (blanks at its ends, which are trimmed, or a double
// quote at either end, which would be taken for the quoting).
std::string value_text(std::string_view value) {
  const bool quoted = !value.empty() && (value.front() == ' ' || value.back() == ' ' ||
                                         value.front() == '"' || value.back() == '"');
  return quoted ? "\"" + std::string(value) + "\"" : std::string(value);
}

std::string set_up_text(const Config& c) {
  std::string out;
  auto line = [&out](const std::string& text) { out += text + "\n"; };
  line("; The TORVI emulator's set-up: torvi-emu config load FILE takes it back.");
  line("[printer]");
  line("serial=" + value_text(trim_right(c.serial)));
  line("store=" + digits(c.store_number, 4));
  line("ecf=" + digits(c.ecf_number, 3));
  line("cnpj=" + c.cgc);
  line("ie=" + c.ie);
  line("");
  line("; The owner's lines: three of 48 characters and one of 24, in quotes.");
  line("[header]");
  for (std::size_t k = 0; k < kHeaderLines; ++k) {
    line("line" + std::to_string(k + 1) + "=\"" + header_line(c, k) + "\"");
  }
  line("");
  line("; T goods tax (ICMS), S service tax (ISS); empty: a free rate.");
  line("[tax_rates]");
  for (std::size_t k = 0; k < c.tax_rates.size(); ++k) {
    line(digits(static_cast<std::int64_t>(k + 1), 2) + "=" + rate_text(c.tax_rates[k]));
  }
  line("");
  line("; Up to 15 characters; empty: a free method.");
  line("[payment_methods]");
  for (std::size_t m = 0; m < c.payment_names.size(); ++m) {
    line(digits(static_cast<std::int64_t>(m + 1), 2) + "=" +
         value_text(trim_right(c.payment_names[m])));
  }
  std::string change;
  for (std::size_t m = 0; m < c.gives_change.size(); ++m) {
    if (!c.gives_change[m]) continue;
    if (!change.empty()) change += " ";
    change += digits(static_cast<std::int64_t>(m + 1), 2);
  }
  line("; The methods that give change; any other pays at most what is due.");
  line("change=" + change);
  line("");
  line("; 02 takes the withdrawals, 03 the supplies; empty: not named.");
  line("[totalizers]");
  for (std::size_t t = 0; t < c.totalizer_names.size(); ++t) {
    line(digits(static_cast<std::int64_t>(t + 1), 2) + "=" +
         value_text(trim_right(c.totalizer_names[t])));
  }
  return out;
}

std::optional<Config> parse_set_up(std::string_view text, const Config& config,
                                   SetUpProblem& problem) {
  const std::vector<Key> all = keys();
  Config result = config;
  std::set<std::string> seen_sections;
  std::set<std::string> seen_keys;
  std::string section;
  std::size_t number = 0;
  auto refuse = [&problem](std::size_t line, std::string reason) {
    problem.line = line;
    problem.reason = std::move(reason);
    return std::nullopt;
  };
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    std::string_view line = trim(raw);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      if (line.back() != ']') return refuse(number, "a section's name ends with \"]\"");
      section = std::string(line.substr(1, line.size() - 2));
      if (kSections.count(section) == 0) return refuse(number, "no section [" + section + "]");
      if (!seen_sections.insert(section).second) {
        return refuse(number, "[" + section + "] comes twice");
      }
      continue;
    }
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return refuse(number, "not a key=value line");
    if (section.empty()) return refuse(number, "a key before the first section");
    std::string name(trim(line.substr(0, equals)));
    std::string_view value = trim(line.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    } else if (!value.empty() && (value.front() == '"' || value.back() == '"')) {
      return refuse(number, "a quoted value needs its quotes at both ends");
    }
    const Key* key = nullptr;
    for (const Key& k : all) {
      if (k.section == section && k.name == name) key = &k;
    }
    if (key == nullptr) return refuse(number, "[" + section + "] has no key \"" + name + "\"");
    if (!seen_keys.insert(section + "/" + name).second) {
      return refuse(number, "[" + section + "] " + name + " comes twice");
    }
    std::string why = key->take(value, result);
    if (!why.empty()) return refuse(number, "[" + section + "] " + name + " " + why);
  }
  for (const Key& k : all) {
    if (!k.optional && seen_keys.count(k.section + "/" + k.name) == 0) {
      return refuse(0, "[" + k.section + "] " + k.name + " is missing");
    }
  }
  return result;
}

std::string set_up_change_refused(const FiscalState& s, const Config& wanted) {
  if (s.document.kind != DocumentKind::kNone) return "a document is open";
  const DayRegisters& d = s.day;
  const Config& now = s.config;
  auto number = [](std::size_t k) { return digits(static_cast<std::int64_t>(k + 1), 2); };
  if ((wanted.serial != now.serial || wanted.ecf_number != now.ecf_number) &&
      !no_fiscal_record(s)) {
    return "the serial and ECF numbers change only on a printer with no fiscal record (no "
           "reduction, no day open): after torvi-emu reset";
  }
  if ((wanted.cgc != now.cgc || wanted.ie != now.ie) && s.day_open) {
    return "the CNPJ and IE change only with no fiscal day open: after the Z reduction";
  }
  for (std::size_t k = 0; k < wanted.tax_rates.size(); ++k) {
    const TaxRate& was = now.tax_rates[k];
    const TaxRate& next = wanted.tax_rates[k];
    if (d.slots[k] != 0 && (was.kind != next.kind || was.rate != next.rate)) {
      return "tax rate " + number(k) +
             " holds sales of the day: it can change after the Z reduction";
    }
  }
  if (blank(wanted.payment_names[kCashMethod])) {
    return "payment method 01 cannot be freed: it is the cash that non-fiscal entries are paid in";
  }
  for (std::size_t m = 0; m < wanted.payment_names.size(); ++m) {
    if (d.payments[m] != 0 && wanted.payment_names[m] != now.payment_names[m]) {
      return "payment method " + number(m) +
             " holds payments of the day: it can change after the Z reduction";
    }
  }
  for (std::size_t t : {kWithdrawals, kSupplies}) {
    if (blank(wanted.totalizer_names[t])) {
      return "totalizer " + number(t) + " cannot be freed: it takes the " +
             (t == kWithdrawals ? "withdrawals" : "supplies");
    }
  }
  for (std::size_t t = 0; t < wanted.totalizer_names.size(); ++t) {
    if ((d.nonfiscal_values[t] != 0 || d.nonfiscal_counters[t] != 0) &&
        wanted.totalizer_names[t] != now.totalizer_names[t]) {
      return "totalizer " + number(t) +
             " holds entries of the day: it can change after the Z reduction";
    }
  }
  return "";
}

bool user_changed(const Config& config, const Config& wanted) {
  return config.cgc != wanted.cgc || config.ie != wanted.ie;
}

}  // namespace tamiro::emulator
