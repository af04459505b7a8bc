// The fiscal day: its start, the X reading (with or without a management
// report after it), the Z reduction that writes the day into the fiscal
// memory and clears the day's registers, and the fiscal memory itself,
// printed ("28") or handed out block by block ("2D0", "2D1").
#include <vector>

#include "emulator/command_handlers.h"
#include "emulator/documents.h"
#include "emulator/fiscal_records.h"
#include "emulator/text_format.h"

namespace tamiro::emulator {

namespace {

// Checking the whole text for digits and length first lets the two substr calls below run without
// a bounds check of their own. Day and month are tested separately, not against each other, so
// "310200" passes. That is enough for a range bound, which is only compared and never turned into
// a calendar day.
bool valid_ddmmyy(std::string_view date) {
  auto value = parse_digits(date);
  if (date.size() != 6 || !value) return false;
  auto day = parse_digits(date.substr(0, 2)).value_or(0);
  auto month = parse_digits(date.substr(2, 2)).value_or(0);
  return day >= 1 && day <= 31 && month >= 1 && month <= 12;
}

}  // namespace

void start_day(Command& c) {
  if (!c.fields_then_blanks(3)) return c.refuse(error::kWrongLength);
  if (c.text[2] != '1') return c.refuse(error::kBadValue);
  if (!c.require_idle()) return;
  FiscalState& s = c.state;
  switch (day_status(s, c.now)) {
    case DayStatus::kOpen:
      return c.refuse(error::kDayAlreadyOpen);
    case DayStatus::kZPending:
      return c.refuse(error::kZPending);
    case DayStatus::kClosedToday:
      return c.refuse(error::kDayClosed);
    case DayStatus::kNotStarted:
      break;
  }
  // The fiscal memory has taken its last reduction: a day started now
  // could never be closed.
  if (s.crz >= kLastCrz) return c.refuse(error::kFiscalMemoryFull);
  s.day_open = true;
  s.day_start_date = ddmmyy(c.now);
  s.movement_date = s.day_start_date;
  s.previous_grand_total = s.grand_total;
  Printout& p = c.out.printout;
  document_header(p, s, c.now, 0, "INICIO DO DIA");
  p.columns("GT INICIAL", money(s.grand_total));
  document_footer(p, s, c.now);
}

void z_reduction(Command& c) {
  if (!c.fields_then_blanks(3)) return c.refuse(error::kWrongLength);
  if (c.text[2] != '1') return c.refuse(error::kBadValue);
  if (!c.require_idle()) return;
  FiscalState& s = c.state;
  // A day whose date has passed is reduced on a later date all the same:
  // that is how its Z is made.
  if (!s.day_open) {
    return c.refuse(day_status(s, c.now) == DayStatus::kClosedToday ? error::kDayClosed
                                                                    : error::kDayNotOpen);
  }
  if (s.crz >= kLastCrz) return c.refuse(error::kFiscalMemoryFull);
  int crz = s.crz + 1;
  if (!c.memory.append(reduction_record(s, c.now, crz))) return c.refuse(error::kMechanism);
  s.crz = crz;
  s.count_document();
  Printout& p = c.out.printout;
  document_header(p, s, c.now, s.coo, "REDUCAO Z");
  p.columns("CONTADOR DE REDUCAO Z", digits(crz, 4));
  p.columns("MOVIMENTO DO DIA", s.movement_date.substr(0, 2) + "/" + s.movement_date.substr(2, 2) +
                                    "/" + s.movement_date.substr(4, 2));
  day_totals(p, s);
  document_footer(p, s, c.now);
  // The day is over: its registers start again from zero.
  s.day = DayRegisters{};
  s.previous_grand_total = s.grand_total;
  s.day_open = false;
  // Closed until the date after the reduced day's: a day reduced on its
  // own date lets the next one start tomorrow, a pending one reduced later
  // lets it start at once.
  s.last_z_date = s.day_start_date;
  s.day_start_date = "000000";
  s.last_coupon = LastCoupon{};
}

void x_reading(Command& c) {
  if (!c.fields_then_blanks(3)) return c.refuse(error::kWrongLength);
  char close = c.text[2];
  if (close != '0' && close != '1') return c.refuse(error::kBadValue);
  if (!c.require_idle()) return;
  FiscalState& s = c.state;
  s.count_document();
  s.day.x_readings += 1;
  c.another_document();
  Printout& p = c.out.printout;
  document_header(p, s, c.now, s.coo, "LEITURA X");
  day_totals(p, s);
  if (close == '1') {
    document_footer(p, s, c.now);
    return;
  }
  // "240": a management report follows, line by line ("2A0"), until "2C".
  s.document = Document{};
  s.document.kind = DocumentKind::kReport;
  s.document.coo = s.coo;
  p.rule();
  p.centered("RELATORIO GERENCIAL");
}

void report_line(Command& c) {
  if (c.text.size() < 3) return c.refuse(error::kWrongLength);
  if (c.state.document.kind != DocumentKind::kReport) return c.refuse(error::kNoReport);
  c.out.printout.line(printable(c.text.substr(3)));
}

void close_report(Command& c) {
  if (!c.fields_then_blanks(2)) return c.refuse(error::kWrongLength);
  FiscalState& s = c.state;
  if (s.document.kind != DocumentKind::kReport) return c.refuse(error::kNoReport);
  document_footer(c.out.printout, s, c.now);
  s.document = Document{};
}

void fiscal_memory_reading(Command& c) {
  // "28", two dates (ddmmyy), two reduction numbers (4 digits), the mode:
  // 0 by date, 1 by reduction number.
  std::string_view t = c.text;
  if (t.size() != 23) return c.refuse(error::kWrongLength);
  ReadingRange range;
  char mode = t[22];
  if (mode == '0') {
    if (!valid_ddmmyy(t.substr(2, 6)) || !valid_ddmmyy(t.substr(8, 6))) {
      return c.refuse(error::kBadValue);
    }
    range.by_date = true;
    range.first = sortable_date(t.substr(2, 6));
    range.last = sortable_date(t.substr(8, 6));
  } else if (mode == '1') {
    if (!parse_digits(t.substr(14, 4)) || !parse_digits(t.substr(18, 4))) {
      return c.refuse(error::kBadValue);
    }
    range.by_date = false;
    range.first = std::string(t.substr(14, 4));
    range.last = std::string(t.substr(18, 4));
  } else {
    return c.refuse(error::kBadValue);
  }
  if (range.first > range.last) return c.refuse(error::kBadValue);
  if (!c.require_idle()) return;
  FiscalState& s = c.state;
  std::vector<FiscalRecord> records;
  records.reserve(c.memory.size());
  for (std::size_t i = 0; i < c.memory.size(); ++i) records.push_back(c.memory.at(i));
  s.count_document();
  c.another_document();
  Printout& p = c.out.printout;
  document_header(p, s, c.now, s.coo, "LEITURA DA MEMORIA FISCAL");
  fiscal_memory_lines(p, s, records, range);
  document_footer(p, s, c.now);
}

// Hands out the memory in sequence: "2D0" gives the header block and sets the cursor to 1, then
// "2D1" gives the record under the cursor and steps on. The cursor counts from 1, the memory from
// 0. No idle check is made, since nothing is printed.
void fiscal_memory_block(Command& c) {
  if (!c.fields_then_blanks(3)) return c.refuse(error::kWrongLength);
  FiscalState& s = c.state;
  int count = static_cast<int>(c.memory.size());
  if (c.text[2] == '0') {
    c.out.data = header_block(s.config);
    s.fm_cursor = 1;
  } else if (c.text[2] == '1') {
    if (s.fm_cursor < 1 || s.fm_cursor > count) return c.refuse(error::kOutOfSequence);
    c.out.data = record_block(c.memory.at(static_cast<std::size_t>(s.fm_cursor - 1)));
    s.fm_cursor += 1;
  } else {
    return c.refuse(error::kBadValue);
  }
  // The last block says so with its code.
  if (s.fm_cursor > count) c.out.error = error::kLastBlock;
}

}  // namespace tamiro::emulator
