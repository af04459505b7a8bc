/*
 * Formats the printer's clock, fills in the factory settings, adds up a document and moves the
 * counters on. The item and payment sums are worked out afresh at each call, so a cancelled item
 * drops out with no stored sum to correct. The user records written at the factory and later come
 * from one helper, which keeps their layout the same.
 */
#include "emulator/fiscal_state.h"

#include "emulator/text_format.h"

namespace tamiro::emulator {

std::string ddmmyy(const DateTime& t) {
  // The century is lost here, as 2024 leaves "24"; sortable_date() has to put one back.
  return digits(t.day, 2) + digits(t.month, 2) + digits(t.year % 100, 2);
}
std::string hhmm(const DateTime& t) { return digits(t.hour, 2) + digits(t.minute, 2); }
std::string hhmmss(const DateTime& t) { return hhmm(t) + digits(t.second, 2); }
std::string date_slashes(const DateTime& t) {
  return digits(t.day, 2) + "/" + digits(t.month, 2) + "/" + digits(t.year % 100, 2);
}
std::string time_colons(const DateTime& t) {
  return digits(t.hour, 2) + ":" + digits(t.minute, 2) + ":" + digits(t.second, 2);
}
std::string printed_date_time(const DateTime& t) {
  return digits(t.day, 2) + "/" + digits(t.month, 2) + "/" + digits(t.year, 4) + " " +
         time_colons(t);
}

// Rates not set here stay '-', and payment names not set stay empty, which marks both as free.
Config factory_config() {
  Config c;
  c.tax_rates[0] = {'T', 1800};
  c.tax_rates[1] = {'T', 1200};
  c.tax_rates[2] = {'T', 700};
  c.tax_rates[3] = {'T', 2500};
  c.tax_rates[4] = {'S', 500};
  c.payment_names[0] = pad_right("DINHEIRO", 15);
  c.payment_names[1] = pad_right("CHEQUE", 15);
  c.payment_names[2] = pad_right("CARTAO CREDITO", 15);
  c.payment_names[3] = pad_right("CARTAO DEBITO", 15);
  c.payment_names[4] = pad_right("TICKET", 15);
  c.gives_change[0] = true;  // cash
  c.gives_change[1] = true;  // a cheque written for more
  c.totalizer_names[0] = pad_right("GAVETA", 15);
  c.totalizer_names[1] = pad_right("SANGRIA", 15);
  c.totalizer_names[2] = pad_right("SUPRIMENTO", 15);
  c.totalizer_names[3] = pad_right("CONTRA-VALE", 15);
  c.header = center("EMULADOR TORVI COMERCIO LTDA", 48);
  // Each line is brought to exactly 48 characters so that the next one starts at its own left
  // edge. Three lines make 144, and the last resize adds the blank half line up to 168.
  c.header.resize(48, ' ');
  std::string second = center("RUA DOS TESTES, 100 - CENTRO", 48);
  second.resize(48, ' ');
  std::string third = center("SAO PAULO - SP", 48);
  third.resize(48, ' ');
  c.header += second + third;
  c.header.resize(168, ' ');
  c.cgc = "12.345.678/0001-90";
  c.ie = "123.456.789.110";
  return c;
}

std::int64_t Document::items_total() const {
  std::int64_t sum = 0;
  for (const Item& item : items) sum += item.net();
  return sum;
}

std::int64_t Document::total() const {
  // Both amounts are held as positive numbers: items of 1000 with a discount of 150 and no
  // increase give 850.
  return items_total() - subtotal_discount + subtotal_increase;
}

std::int64_t Document::paid() const {
  std::int64_t sum = 0;
  for (const Payment& p : payments) sum += p.value;
  return sum;
}

int Document::live_items() const {
  int n = 0;
  for (const Item& item : items) n += item.cancelled ? 0 : 1;
  return n;
}

std::int64_t FiscalState::net_sales() const {
  return gross_sales() - day.cancellations - day.item_discounts - day.subtotal_discounts;
}

namespace {

// The number after the last is 1, not 0: 999999 gives 1, as do 0 and a negative count.
int after(int number, int last) { return number >= last || number < 0 ? 1 : number + 1; }

}  // namespace

void FiscalState::count_document() { coo = after(coo, kLastCoo); }

void FiscalState::count_nonfiscal_document() {
  // A non-fiscal document uses up a COO as well as its GNF, and each starts again on its own.
  count_document();
  gnf = after(gnf, kLastGnf);
}

namespace {

FiscalRecord user_of(const Config& config, const DateTime& at, int crz, int cro) {
  return {'A', ddmmyy(at) + hhmm(at) + digits(crz, 4) + digits(cro, 4) + pad_right(config.cgc, 24) +
                   pad_right(config.ie, 24)};
}

}  // namespace

std::vector<FiscalRecord> factory_records(const Config& config, const DateTime& made) {
  // Reduction counter 0 and restart counter 1, the same pair the user record gets below. Made on
  // 31/12/2024 at 23:59, this body is "311224235900000001".
  FiscalRecord intervention{'R', ddmmyy(made) + hhmm(made) + "0000" + "0001"};
  return {intervention, user_of(config, made, 0, 1)};
}

FiscalRecord user_record(const FiscalState& state, const DateTime& now) {
  return user_of(state.config, now, state.crz, state.cro);
}

}  // namespace tamiro::emulator
