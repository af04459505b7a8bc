// The printed form of the printer's documents, 48 columns wide: the
// heading and closing lines every document shares, the lines of a sale,
// the totals of an X reading or a Z reduction, the fiscal memory reading
// and the cheque.
//
// Every document ends with a line saying that it was printed by an
// emulator and has no fiscal value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "emulator/fiscal_records.h"
#include "emulator/fiscal_state.h"
#include "emulator/printout.h"

namespace tamiro::emulator {

// The owner's lines, the tax numbers, the date and the document counter,
// and the title.
void document_header(Printout& p, const FiscalState& s, const DateTime& now, int coo,
                     std::string_view title);
void document_footer(Printout& p, const FiscalState& s, const DateTime& now);

// "T18,00%", "S05,00%", "T03,50%", "F", "I" or "N".
std::string slot_name(const Config& config, int slot);
// A Z record's tax code by the same name: "T0350" is "T03,50%"; "F", "I"
// and "N" stay.
std::string printed_tax_code(std::string_view code);

void item_lines(Printout& p, const Config& config, const Item& item);

// The day's totals, tax totals, non-fiscal totals, payments and counters.
void day_totals(Printout& p, const FiscalState& s);

// The fiscal memory reading of "28": its records, the reductions limited
// to those selected.
struct ReadingRange {
  bool by_date = true;
  std::string first;  // yyyymmdd when by date, else the reduction number
  std::string last;
};
void fiscal_memory_lines(Printout& p, const FiscalState& s,
                         const std::vector<FiscalRecord>& records, const ReadingRange& range);

struct Cheque {
  std::int64_t value = 0;
  std::string payee;
  std::string city;
  std::string day, month, year;  // two digits each
  std::string message;
  std::string singular, plural;
};
void cheque_lines(Printout& p, const Cheque& cheque);

}  // namespace tamiro::emulator
