// The layout of the fiscal memory's records and of the download blocks
// that "2D0"/"2D1" hand out.
//
// A record is its letter and a body. Every body starts with the date
// (ddmmyy), the time (hhmm), the reduction counter (4 digits) and the
// restart counter (4 digits). A user record ("A") adds the company tax
// number and the state registration, 24 characters each. A reduction ("Z")
// adds, from body position 18, "\" and then "\"-terminated fields: gross
// sales, discounts, cancellations, and pairs of tax code and total.
//
// Bodies and the header block hold no letter R, A or Z: a reader finds the
// records by scanning for those letters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/fiscal_state.h"

namespace tamiro::emulator {

struct TaxTotal {
  std::string code;  // "T1800", "S0500", "F", "I", "N"
  std::int64_t value = 0;
};

struct ReductionRecord {
  std::string date;  // ddmmyy
  std::string time;  // hhmm
  int crz = 0;
  int cro = 0;
  std::int64_t gross = 0;
  std::int64_t discounts = 0;
  std::int64_t cancellations = 0;
  std::vector<TaxTotal> taxes;
};

// The Z record of the day in `state` (before its registers are cleared),
// with the reduction counter it will carry.
FiscalRecord reduction_record(const FiscalState& state, const DateTime& now, int crz);
std::string reduction_body(const ReductionRecord& record);
std::optional<ReductionRecord> parse_reduction(std::string_view body);

// The tax code written in a Z record for a slot: kind letter and rate
// ("T1800") for a programmed rate, "F", "I" or "N".
std::string record_tax_code(const Config& config, int slot);

// The download blocks: block 0 is "\", the model (4), the serial number (10)
// and the two version digits; block k (1 to n) is "\", the letter and the
// body of record k-1.
std::string header_block(const Config& config);
std::string record_block(const FiscalRecord& record);

// Why the printer's clock cannot be set to `wanted` ("" when it can): once
// the fiscal memory holds a reduction, not to a date before that of its
// last record; while a day is open, not to a date before the day's start.
std::string clock_change_refused(const FiscalState& state, const FiscalMemory& memory,
                                 const DateTime& wanted);

// True while the printer holds no fiscal record: no reduction in its
// fiscal memory (only the records it left the factory with) and no day
// open. Setting the clock then writes those records again at the new
// time, so that no reduction is ever dated before them; the serial and
// ECF numbers change only then.
bool no_fiscal_record(const FiscalState& state);

// A ddmmyy date as yyyymmdd, for comparing two dates (years 80-99 are
// taken as 19xx, the others as 20xx).
std::string sortable_date(std::string_view ddmmyy);

}  // namespace tamiro::emulator
