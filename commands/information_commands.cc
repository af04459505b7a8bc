/*
 * Answers the commands that ask for information: 19 gives the printer's condition as a status
 * triple, 29 a single register, and 35 one of many values chosen by a sub-command number. Command
 * 35 looks the number up in a table and hands the run to the handler found there. A handler
 * typically makes an exchange, cuts its fields out of the reply now held by the run, and writes an
 * answer file or a failure status. Each exchange replaces that reply, so whatever a later step
 * needs is copied out first. When an exchange fails, the handler here returns at once and adds
 * nothing of its own.
 */
#include "commands/information_commands.h"

#include <cstdio>
#include <optional>

#include "commands/payment_tables.h"
#include "front/command_file.h"
#include "front/exchange.h"
#include "front/exchange_files.h"
#include "front/profile.h"
#include "registers/register_queries.h"
#include "wire/reply_layouts.h"

namespace tamiro {
namespace {

namespace st = reply_layout::status;
namespace cfg = reply_layout::configuration;
namespace reads = reply_layout::register_read;

// The work buffers of the status reply's state field.
constexpr std::size_t kStateWidthCommand19 = 2;
// The width decides what number is read: a field "400" is cut to "40" by the two characters of
// command 19 and counts as normal, while six characters keep it as 400, which does not.
constexpr std::size_t kStateWidthFlags = 6;

// The work buffers of the value fields.
constexpr std::size_t kValueWidthSub0 = 10;

// `pattern` must consume exactly one long long, as "%04lld" does. The widest plain value has 20
// characters with its sign, so 32 bytes leave room for the small paddings used here.
std::string format(const char* pattern, long long value) {
  char text[32];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// Pads but never cuts: text longer than `width` comes back whole, so callers that need an exact
// width shorten it first.
std::string left_aligned(std::string_view text, std::size_t width) {
  std::string out(text);
  if (out.size() < width) out.resize(width, ' ');
  return out;
}

// A state value that counts as normal: 1, 20 or 40.
bool normal_state(long long state) { return state == 1 || state == 20 || state == 40; }

// The state field of the status reply: from position 18 up to the next "\",
// at most `width` characters of it. Nothing when the reply ends before 18.
std::optional<std::string> state_field(const Run& run, std::size_t width) {
  std::string_view reply = run.reply();
  // A reply that ends right before position 18 gives nothing, but a separator standing at 18 gives
  // an empty field, which callers treat as present.
  if (reply.size() <= st::kStateAt) return std::nullopt;
  std::string_view rest = reply.substr(st::kStateAt);
  // Without a further separator `find` gives npos, and the rest of the reply is the field.
  rest = rest.substr(0, rest.find(reply_layout::kSeparator));
  return std::string(rest.substr(0, width));
}

// Sends `text`, checked read; the value field when accepted.
std::optional<std::string> checked_value(Run& run, std::string_view text) {
  // The value is returned as a copy, so a caller may make another exchange and still hold it.
  if (!exchange(run, text, kCheckedRead)) return std::nullopt;
  return std::string(value_field(run));
}

// The date of "34071" (or the time of "34070") without its separators:
// positions 10-11, 13-14 and, for `parts` 3, 16-17. Nothing when short.
std::optional<std::string> joined_pairs(const Run& run, int parts) {
  const std::size_t count = static_cast<std::size_t>(parts);
  // Pairs stand three positions apart with one separator between them, and the last has none after
  // it: three parts span 3 * 3 - 1 = 8 characters, and "12/05/24" becomes "120524".
  std::optional<std::string_view> span =
      reply_span(run, reads::kValueAt, reads::kPairStep * count - 1);
  if (!span) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    out += span->substr(reads::kPairStep * i, reads::kPairWidth);
  }
  return out;
}

// Answers `answer` when the step got one, else gives up with "006000001".
void answer_or_fail(Run& run, const std::optional<std::string>& answer) {
  if (answer) {
    write_answer(run, *answer);
  } else {
    fail_not_done(run);
  }
}

// "2E", plain read, then `length` characters from `position` as they stand.
void configuration_piece(Run& run, std::size_t position, std::size_t length) {
  // The piece is all or nothing: a reply too short for the whole span ends in the failure status,
  // not in a shortened answer.
  if (!exchange(run, cfg::kText, kPlainRead)) return;
  std::optional<std::string_view> piece = reply_span(run, position, length);
  answer_or_fail(run, piece ? std::optional<std::string>(*piece) : std::nullopt);
}

// A register read answered as its number, "%04d".
void register_number(Run& run, std::string_view text) {
  // Four digits are a minimum: 7 is answered as "0007", while 12345 keeps its five digits.
  std::optional<std::string> value = checked_value(run, text);
  if (value) write_answer(run, format("%04lld", text_to_number(*value)));
}

// Writes `status`, then `answer`; nothing is sent.
void fixed_answer(Run& run, std::string_view status, std::string_view answer) {
  CRIAARQUIVOSTATUS(run, status);
  write_answer(run, answer);
}

// --- Sub-commands of command 35 --------------------------------------------

void sub_00(Run& run) {
  // The value is cut to 10 characters before it is filled to 15, so the answer's last five are
  // blanks whatever the register holds.
  std::optional<std::string> value = checked_value(run, "34079");
  if (value) write_answer(run, left_aligned(value->substr(0, kValueWidthSub0), 15));
}

void sub_01(Run& run) { configuration_piece(run, cfg::kFirmwareAt, cfg::kFirmwareWidth); }

// Joins two registers into 33 characters: the last 18 of the first and the last 15 of the second,
// each blank-filled on the right when shorter. The answer is written only after both reads
// succeed, so a failure of the second leaves no half answer.
void sub_02(Run& run) {
  std::optional<std::string> first = checked_value(run, "34073");
  if (!first) return;
  std::string answer =
      first->size() > 18 ? first->substr(first->size() - 18) : left_aligned(*first, 18);
  std::optional<std::string> second = checked_value(run, "34074");
  if (!second) return;
  answer += second->size() > 15 ? second->substr(second->size() - 15) : left_aligned(*second, 15);
  write_answer(run, answer);
}

void sub_03(Run& run) {
  std::optional<std::string> value = checked_value(run, "34001");
  if (!value) return;
  // Right-aligned in 18, "0" in front; a longer value keeps its last 18.
  std::string_view digits = *value;
  if (digits.size() > 18) digits = digits.substr(digits.size() - 18);
  std::string answer;
  PREENCHEPARAMETRO(answer, 18, "E", digits);
  write_answer(run, answer);
}

void sub_04(Run& run) { CANCELAMENTOSTORVI(run); }
void sub_05(Run& run) { DESCONTOSTORVI(run); }
void sub_06(Run& run) { NUMEROCUPOMTORVI(run); }

// Stands in the table for numbers that are recognised but not served: only a status is written and
// the printer is not asked. A number absent from the table takes another path, see command_35.
void unsupported(Run& run) { CRIAARQUIVOSTATUS(run, kStatusUnsupported); }

void sub_08(Run& run) {
  std::optional<std::string> value = checked_value(run, "34013");
  if (!value) return;
  // A longer value keeps its last four characters as text, so "012345" gives "2345"; a shorter one
  // goes through the number, so "12" gives "0012".
  if (value->size() > 4) {
    write_answer(run, value->substr(value->size() - 4));
  } else {
    write_answer(run, format("%04lld", text_to_number(*value)));
  }
}

void sub_09(Run& run) { register_number(run, "34010"); }
void sub_10(Run& run) { register_number(run, "34011"); }
void sub_13(Run& run) { configuration_piece(run, cfg::kHeaderAt, cfg::kHeaderWidth); }
void sub_14(Run& run) { register_number(run, "34076"); }
void sub_15(Run& run) { register_number(run, "34075"); }
void sub_16(Run& run) { configuration_piece(run, cfg::kCurrencyAt, cfg::kCurrencyWidth); }

// The status flags: 1 (state not normal), 35 (moreover 4 or 8), 128 (no
// start-of-day date), 8 (a start of day other than the printer's date), 4
// (daylight saving).
void sub_17(Run& run) {
  if (!exchange(run, st::kText, kPlainRead)) return;
  std::optional<std::string> state = state_field(run, kStateWidthFlags);
  std::optional<std::string_view> start =
      reply_after_separator(run, st::kStartOfDayField, st::kDateWidth);
  std::optional<std::string_view> at10 = reply_span(run, st::kDayAt, st::kFlagWidth);
  // All three fields are checked before the sum starts, so a short reply fails here without
  // further exchanges.
  if (!state || !start || !at10) {
    fail_not_done(run);
    return;
  }
  // The start-of-day date and the day flag are taken out now because the exchanges below replace
  // the status reply they come from.
  const std::string cInicioDia(*start);
  const bool ask_date = (*at10)[0] == st::kDayOpen;

  int sum = 0;
  const long long state_value = text_to_number(*state);
  if (!normal_state(state_value)) {
    sum = 1;
    // 1 + 34 makes the 35 of states 4 and 8.
    if (state_value == 4 || state_value == 8) sum += 34;
  }
  if (text_to_number(cInicioDia) == 0) sum += 128;

  // The printer's date is asked, and the 8 can be added, only while the day flag reads open.
  if (ask_date) {
    if (!exchange(run, "34071", kCheckedRead)) return;
    std::optional<std::string> today = joined_pairs(run, 3);
    if (!today) {
      fail_not_done(run);
      return;
    }
    if (cInicioDia != *today) sum += 8;
  }

  if (!exchange(run, cfg::kText, kPlainRead)) return;
  std::optional<std::string_view> mark = reply_span(run, cfg::kDaylightSavingAt, 1);
  if (!mark) {
    fail_not_done(run);
    return;
  }
  if ((*mark)[0] == cfg::kDaylightSavingOn) sum += 4;
  // With every condition met the sum is 35 + 128 + 8 + 4 = 175, so three digits are enough.
  write_answer(run, format("%03lld", sum));
}

void sub_20(Run& run) {
  if (!exchange(run, st::kText, kPlainRead)) return;
  std::optional<std::string_view> at10 = reply_span(run, st::kDayAt, st::kFlagWidth);
  // Only the "closed today" mark gives "AA"; any other character at that position gives "55", and
  // a reply too short to hold it fails.
  const bool closed = at10 && (*at10)[0] == st::kDayClosedToday;
  answer_or_fail(run, at10 ? std::optional<std::string>(closed ? "AA" : "55") : std::nullopt);
}

void sub_21(Run& run) { fixed_answer(run, kStatusDone, "55"); }

void sub_23(Run& run) {
  if (!exchange(run, "34071", kCheckedRead)) return;
  std::optional<std::string> date = joined_pairs(run, 3);
  if (!date) {
    fail_not_done(run);
    return;
  }
  if (!exchange(run, "34070", kCheckedRead)) return;
  std::optional<std::string> time = joined_pairs(run, 2);
  // The date must already be a copy here, since the time came in a second reply. Only two pairs of
  // the time are used and the seconds are a fixed "00": "120524" and "1430" give "120524143000".
  answer_or_fail(run, time ? std::optional<std::string>(*date + *time + "00") : std::nullopt);
}

void sub_24(Run& run) { CONTADORESNAOSUJEITOSTORVI(run); }
void sub_25(Run& run) { TOTALIZADORESNAOFISCAISTORVI(run); }

// Answered from the profile, with "0" as the default when DATARED is not there; this handler makes
// no exchange with the printer.
void sub_26(Run& run) {
  std::string DATARED;
  GETPRIVATEPROFILESTRING(run, "TORVI", "DATARED", "0", DATARED, "TAMIRO.INI", 7);
  fixed_answer(run, kStatusDone, DATARED);
}

void sub_27(Run& run) { DATAMOVIMENTOTORVI(run); }
void sub_28(Run& run) { fixed_answer(run, kStatusDone, "ff"); }

// The tax-rate flags: entries 0-7 marked "S" set the bits 128 to 1 of the
// first byte, entries 8-12 the bits 128 to 8 of the second.
void sub_29(Run& run) {
  if (!exchange(run, cfg::kText, kPlainRead)) return;
  std::optional<std::string_view> entries =
      reply_span(run, cfg::kTaxRatesAt, cfg::kTaxRateCount * cfg::kTaxRateWidth);
  if (!entries) {
    fail_not_done(run);
    return;
  }
  int iFlag1 = 0;
  int iFlag2 = 0;
  for (std::size_t k = 0; k < cfg::kTaxRateCount; ++k) {
    if ((*entries)[k * cfg::kTaxRateWidth] != cfg::kServiceTax) continue;
    if (k < 8) {
      // Entry 0 sets 128 and entry 7 sets 1. With only entries 0 and 9 marked, the bytes are 128
      // and 64 and the answer is "128064".
      iFlag1 |= 0x80 >> k;
    } else {
      iFlag2 |= 0x80 >> (k - 8);
    }
  }
  char text[32];
  std::snprintf(text, sizeof text, "%03d%03d", iFlag1, iFlag2);
  write_answer(run, text);
}

void sub_30(Run& run) { ACRESCIMOSTORVI(run); }
void sub_253(Run& run) { fixed_answer(run, kStatusDone, "255255255"); }

struct SubCommand {
  long long number;
  void (*handler)(Run& run);
};

// Searched from the top with the first match taken, so a number should stand here once; the order
// has no other effect.
constexpr SubCommand kSubCommands[] = {
    {0, sub_00},
    {1, sub_01},
    {2, sub_02},
    {3, sub_03},
    {4, sub_04},
    {5, sub_05},
    {6, sub_06},
    {7, unsupported},
    {8, sub_08},
    {9, sub_09},
    {10, sub_10},
    {11, unsupported},
    {12, unsupported},
    {13, sub_13},
    {14, sub_14},
    {15, sub_15},
    {16, sub_16},
    {17, sub_17},
    {18, unsupported},
    {19, unsupported},
    {20, sub_20},
    {21, sub_21},
    {22, unsupported},
    {23, sub_23},
    {24, sub_24},
    {25, sub_25},
    {26, sub_26},
    {27, sub_27},
    {28, sub_28},
    {29, sub_29},
    {30, sub_30},
    {31, unsupported},
    {32, answer_payment_methods},
    {33, answer_non_fiscal_totalizers},
    {34, unsupported},
    {253, sub_253},
};

}  // namespace

void command_19(Run& run) {
  run.cFlagRetorno = 0;
  if (!exchange(run, st::kText, kPlainRead)) return;
  std::optional<std::string_view> at8 = reply_span(run, st::kMechanismErrorAt, st::kFlagWidth);
  std::optional<std::string_view> at12 = reply_span(run, st::kFiscalMemoryErrorAt, st::kFlagWidth);
  std::optional<std::string_view> at16 = reply_span(run, st::kPaperOutAt, st::kFlagWidth);
  std::optional<std::string> state = state_field(run, kStateWidthCommand19);
  std::optional<std::string_view> field12 = reply_after_separator(run, st::kPaperLowField, 1);
  // Every field must be present before any flag is worked out, so a short reply is reported as a
  // failure and not as a partly judged condition.
  if (!at8 || !at12 || !at16 || !state || !field12) {
    fail_not_done(run);
    return;
  }
  int st1 = 0;
  // The tests differ on purpose of value: here anything but "0" raises the flag, once even if both
  // positions do, whereas the paper fields below raise theirs only on an exact "1".
  if (*at8 != "0" || *at12 != "0") st1 += kStatusFlagPosition8Or12;
  if (*at16 == "1") st1 += kStatusFlagPosition16;
  if (!normal_state(text_to_number(*state))) st1 += kStatusFlagState;
  if (*field12 == "1") st1 += kStatusFlagField12;
  char triple[40];
  // The result is itself the status, not an answer file: a fixed 006, the sum of the flags, and
  // 000. With no flag raised it is "006000000".
  std::snprintf(triple, sizeof triple, "%03d%03d%03d", 6, st1, 0);
  CRIAARQUIVOSTATUS(run, triple);
}

void command_29(Run& run) {
  run.cFlagRetorno = 0;
  std::optional<std::string> value = checked_value(run, "34072");
  if (value) write_answer(run, fitted(*value, 14));
}

void command_35(Run& run) {
  // The sub-command: positions 3-4, and 5 as a third digit unless it is "|".
  run.cmd.fill('\0');
  // "35|17|" has "|" at position 5 and gives 17; "35|253|" has a digit there and gives 253.
  run.cmd[0] = run.BUFRX[3];
  run.cmd[1] = run.BUFRX[4];
  if (run.BUFRX[5] != '|') run.cmd[2] = run.BUFRX[5];
  // The view ends at the first zero byte, which the fill above provides; without it a 17 following
  // a 253 would read as 173.
  const long long sub = text_to_number(std::string_view(run.cmd.data()));

  for (const SubCommand& entry : kSubCommands) {
    if (entry.number == sub) {
      // Cleared only on a match, because it tells the dispatcher that the handler does its own
      // exchanges; an unlisted number must leave it alone to reach the common tail.
      run.cFlagRetorno = 0;
      entry.handler(run);
      return;
    }
  }
  // Any other number: the common tail sends the empty text.
}

}  // namespace tamiro
