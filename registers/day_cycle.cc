#include "registers/day_cycle.h"

#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "front/command_file.h"
#include "front/console_report.h"
#include "front/exchange.h"
#include "front/exchange_files.h"
#include "front/profile.h"
#include "front/trace.h"
#include "printer/sent_frames.h"
#include "registers/register_queries.h"

namespace tamiro {
namespace {

constexpr std::string_view kProfile = "TAMIRO.INI";

// Stores keys of the day's state in one replacement of the profile (a run
// killed meanwhile leaves them all old or all new), each on its own merit:
// a value the writer refuses is the only one left out. The command's status
// stays what the printer's exchange gave, but a key that could not be
// stored is said on the console with the reason: a refused value; every
// key when the file was not written; the keys the section lacks when only
// those were missing. Returns the writer's result for the keys it was
// given to write.
std::int16_t store_day_state(Run& run, std::span<const ProfileValue> values) {
  std::vector<ProfileValue> storable;
  for (const ProfileValue& value : values) {
    if (profile_value_storable(value.value)) {
      storable.push_back(value);
    } else {
      report_profile_write(run, "TORVI", value.key, value.value, kProfileValueRefused);
    }
  }
  if (storable.empty()) return kProfileValueRefused;
  const std::int16_t result = write_profile_values(run, "TORVI", storable, kProfile);
  if (result == 1) return result;
  for (const ProfileValue& value : storable) {
    if (result == 0) {
      std::string stored;
      if (GETPRIVATEPROFILESTRING(run, "TORVI", value.key, "", stored, kProfile) == 1) continue;
    }
    report_profile_write(run, "TORVI", value.key, value.value, result);
  }
  return result;
}

// The same store for keys put in place around the reduction's frame, whose
// missing keys and file are said at the reduction's end: only a profile
// that is there and could not be read or written is said here. False then.
bool store_day_state_quietly(Run& run, std::span<const ProfileValue> values) {
  const std::int16_t result = write_profile_values(run, "TORVI", values, kProfile);
  const bool failed = result == kProfileWriteFailed || result == kProfileValueRefused ||
                      (result == -4 && run.platform.file_exists(kProfile));
  if (!failed) return true;
  for (const ProfileValue& value : values) {
    report_profile_write(run, "TORVI", value.key, value.value, result);
  }
  return false;
}

// The day's keys as the profile holds them before the reduction, to be put
// back if the printer does not reduce.
struct DayBefore {
  std::string INICIODIA;
  std::string TOTSUPR;
  bool has_inicio = false;
  bool has_supply = false;
};

DayBefore read_day_before(Run& run) {
  reread_profile(run, kProfile);
  DayBefore day;
  day.has_inicio =
      read_profile_value_keeping_case(run, "TORVI", "INICIODIA", "", day.INICIODIA, kProfile) == 1;
  day.has_supply =
      read_profile_value_keeping_case(run, "TORVI", "TOTSUPR", "", day.TOTSUPR, kProfile) == 1;
  return day;
}

// One query of the reduction's chain and the pieces of its answer that go
// into the record, each followed by ",".
struct ChainStep {
  std::int16_t (*query)(Run& run);
  std::size_t pieces[5];  // lengths; 0 ends the list
};

constexpr std::size_t kCounterPieceMax = 39;  // the whole counters answer, at most this long

constexpr ChainStep kChain[] = {
    {TOTALIZADORESPARCIAISTORVI, {266, 126, 14, 14, 18}},
    {CANCELAMENTOSTORVI, {14}},
    {ACRESCIMOSTORVI, {14}},
    {DESCONTOSTORVI, {14}},
    {RETORNOALIQUOTASTORVI, {2, 64}},
    {CONTADORESNAOSUJEITOSTORVI, {kNonFiscalCountersLength}},
};

// The record's coupon number: the one after the reduction, six digits.
constexpr std::size_t kCouponPiece = 6;
constexpr std::size_t kDatePiece = 6;

// Reads one piece of `length` characters from the open Retorno.txt, as a
// line of at most that many. False when fewer are there.
bool read_piece(Run& run, std::size_t length, std::size_t limit, std::string& piece) {
  if (!run.HANDLEARQRETORNO->read_line(piece, limit)) return false;
  return piece.size() == length;
}

// Runs one query and copies the pieces of its answer into the record.
// False when the query gave up or its answer cannot be read back whole.
bool gather(Run& run, std::int16_t (*query)(Run&), const std::size_t* lengths, std::size_t count,
            std::string& record) {
  if (query(run) != 1) return false;
  if (ABREARQUIVORETORNO(run) != 1) return false;
  bool whole = true;
  for (std::size_t i = 0; i < count && lengths[i] != 0 && whole; ++i) {
    std::size_t limit = lengths[i] == kNonFiscalCountersLength ? kCounterPieceMax : lengths[i];
    std::string piece;
    whole = read_piece(run, lengths[i], limit, piece);
    record += piece;
    record += ',';
  }
  run.HANDLEARQRETORNO->close();
  run.HANDLEARQRETORNO.reset();
  return whole;
}

// The coupon number after the reduction: the query's six digits plus 1,
// kept to six digits like the printer's counter.
bool gather_coupon(Run& run, std::string& record) {
  if (NUMEROCUPOMTORVI(run) != 1) return false;
  if (ABREARQUIVORETORNO(run) != 1) return false;
  std::string piece;
  bool whole = read_piece(run, kCouponPiece, kCouponPiece, piece);
  run.HANDLEARQRETORNO->close();
  run.HANDLEARQRETORNO.reset();
  if (!whole) return false;
  long long NumCupom = text_to_number(piece);
  // "%06d"; past 999999 the counter turns over to 000000.
  char next[32];
  std::snprintf(next, sizeof next, "%06lld", NumCupom + 1);
  record += fitted(next, kCouponPiece);
  record += ',';
  return true;
}

// What comes before the reduction itself: the record of the day's
// registers, asked of the printer query by query and written to DadTemp.txx
// as it is gathered. False when a step failed (the status says
// so); what was gathered until then stays in the file.
bool build_reduction_record(Run& run) {
  std::unique_ptr<File> hdArqTemp = run.platform.open_file(kReductionWorkFile, FileMode::kWrite);
  if (!hdArqTemp) return fail_not_done(run);

  std::string record;
  bool gathered = true;
  for (const ChainStep& step : kChain) {
    gathered = gather(run, step.query, step.pieces, std::size(step.pieces), record);
    if (!gathered) break;
  }
  if (gathered) gathered = gather_coupon(run, record);
  if (gathered) {
    const std::size_t date[] = {kDatePiece};
    gathered = gather(run, DATAMOVIMENTOTORVI, date, 1, record);
  }
  if (gathered) record += "000000,";

  bool written = hdArqTemp->write(record);
  written = hdArqTemp->close() && written;
  if (!gathered) {
    CRIAARQUIVOSTATUS(run, kStatusNotDone);
    APAGAARQUIVORETORNO(run);
    return false;
  }
  if (!written || record.size() != kReductionRecordLength) {
    run.platform.remove_file(kReductionWorkFile);
    return fail_not_done(run);
  }
  return true;
}

// 62|55|: the pieces of the record in the order the application reads them.
struct AnswerPiece {
  long offset;
  std::size_t length;
};
constexpr AnswerPiece kAnswerPieces[] = {
    {424, 18},   // grand total
    {443, 14},   // cancellations
    {473, 14},   // discounts
    {491, 64},   // the 16 tax rates
    {0, 266},    // totals of the tax rates, exempt, not levied, substitution
    {394, 14},   // withdrawals
    {409, 14},   // supplies
    {267, 126},  // the non-fiscal totalizers 1-9
    {556, 36},   // their counters
    {593, 6},    // coupon number after the reduction
    {607, 6},    // "000000"
    {488, 2},    // number of tax rates
    {600, 6},    // movement date
    {458, 14},   // increases
};

// The answer of 62|55| from DadRedu.txx; nothing when the file is missing
// or shorter than a whole record.
std::optional<std::string> answer_from_reduction_record(Run& run) {
  std::unique_ptr<File> redu = run.platform.open_file("Dadredu.txx", FileMode::kReadBinary);
  if (!redu) return std::nullopt;
  std::string answer = "00";
  bool whole = true;
  for (const AnswerPiece& piece : kAnswerPieces) {
    std::string text;
    if (!redu->seek(piece.offset) || !redu->read_line(text, piece.length) ||
        text.size() != piece.length) {
      whole = false;
      break;
    }
    answer += text;
  }
  redu->close();
  if (!whole) return std::nullopt;
  answer += "00000000000000";
  return answer;
}

void answer_last_reduction(Run& run) {
  run.cFlagRetorno = 0;
  CRIAARQUIVOSTATUS(run, kStatusNotDone);
  std::optional<std::string> answer = answer_from_reduction_record(run);
  if (!answer) {
    CRIAARQUIVORETORNO(run, "");
    return;
  }
  if (CRIAARQUIVORETORNO(run, *answer) == 1) CRIAARQUIVOSTATUS(run, kStatusDone);
}

// --- Outcomes not known ------------------------------------------------------

using Kind = PendingOutcome::Kind;

void trace_day(Run& run, std::string_view text) {
  if (run.trace != nullptr) run.trace->note("day", text);
}

// The printer's frame went out and what came back does not tell what the
// printer did with it: no reply, or one the reader could not take whole.
bool outcome_unknown(const Run& run) {
  return run.exchange.IRETORNO == 1 && !run.exchange.reply_whole;
}

// The fiscal day as the printer's status reply tells it: position 10 is "3"
// while a day is open.
enum class PrinterDay { kOpen, kClosed, kUnknown };

PrinterDay ask_printer_day(Run& run) {
  bool accepted = exchange(run, kDayStatusText, kPlainRead);
  // A NAK: the printer took the frame for a bad one, as it does when a
  // killed run's frame was cut short before it. Asked again once.
  if (!accepted && run.exchange.IRETORNO == 1 && run.exchange.reply_whole) {
    accepted = exchange(run, kDayStatusText, kPlainRead);
  }
  const std::string_view day = accepted && run.exchange.reply_whole ? run.reply_at(10, 1) : "";
  if (day.empty()) {
    run.printer_day_unanswered = true;
    return PrinterDay::kUnknown;
  }
  return day == "3" ? PrinterDay::kOpen : PrinterDay::kClosed;
}

// Status.txt as it stands, to be put back after a question that is not the
// command's own.
std::optional<std::string> read_status(Run& run) {
  std::unique_ptr<File> file = run.platform.open_file(status_file_name(run), FileMode::kReadBinary);
  if (!file) return std::nullopt;
  std::string status;
  bool read = file->read_line(status, 16);
  file->close();
  if (!read) return std::nullopt;
  return status;
}

void put_status_back(Run& run, const std::optional<std::string>& status) {
  if (status) CRIAARQUIVOSTATUS(run, *status);
}

// The day's keys as they were before a Z the printer did not make.
void restore_open_day(Run& run, const PendingOutcome& before) {
  std::vector<ProfileValue> open_day;
  if (before.has_day_flag) open_day.push_back({"INICIODIA", before.day_flag});
  if (before.has_supplies) open_day.push_back({"TOTSUPR", before.supplies});
  if (!open_day.empty()) store_day_state_quietly(run, open_day);
}

// DadTemp.txx holds a whole record: only that may become DadRedu.txx.
bool whole_record_gathered(Run& run) {
  std::unique_ptr<File> file = run.platform.open_file(kReductionWorkFile, FileMode::kReadBinary);
  if (!file) return false;
  std::size_t length = 0;
  while (length <= kReductionRecordLength && file->read_byte() >= 0) ++length;
  file->close();
  return length == kReductionRecordLength;
}

// The printer has closed the day: its record becomes DadRedu.txx (when it
// is there yet and whole) and the day's keys those of a closed day.
void close_day(Run& run, bool& recorded) {
  recorded =
      whole_record_gathered(run) && run.platform.rename_file(kReductionWorkFile, kReductionFile);

  // The date of the reduction: the printer's date without its separators.
  std::string DATARED;
  if (exchange(run, "34071", kCheckedRead)) {
    std::optional<std::string_view> date = reply_span(run, 10, 8);
    if (date) {
      DATARED += date->substr(0, 2);
      DATARED += date->substr(3, 2);
      DATARED += date->substr(6, 2);
    } else {
      fail_not_done(run);
    }
  }
  // The day's keys change together, each on its own merit.
  const ProfileValue closed_day[] = {
      {"INICIODIA", "0"}, {"TOTSUPR", "00000000000000"}, {"DATARED", DATARED}};
  store_day_state(run, std::span(closed_day, DATARED.empty() ? 2 : 3));
}

// A Z reduction an earlier run could not tell the outcome of.
void settle_reduction(Run& run, const PendingOutcome& pending) {
  switch (ask_printer_day(run)) {
    case PrinterDay::kOpen:
      trace_day(run, "the Z reduction left pending was not made: the day's keys put back");
      restore_open_day(run, pending);
      run.platform.remove_file(kReductionWorkFile);
      clear_pending_outcome(run.exchange, Kind::kReduction);
      break;
    case PrinterDay::kClosed: {
      trace_day(run, "the Z reduction left pending was made: the day's keys of a closed day");
      bool recorded = false;
      close_day(run, recorded);
      clear_pending_outcome(run.exchange, Kind::kReduction);
      run.reduction_settled = true;
      break;
    }
    case PrinterDay::kUnknown:
      trace_day(run, "the Z reduction left pending: the printer's day is not known yet");
      break;
  }
}

// A start of day an earlier run could not tell the outcome of.
void settle_start_of_day(Run& run) {
  switch (ask_printer_day(run)) {
    case PrinterDay::kOpen:
      trace_day(run, "the start of day left pending was made: INICIODIA 1");
      WRITEPRIVATEPROFILESTRING(run, "TORVI", "INICIODIA", "1", kProfile);
      clear_pending_outcome(run.exchange, Kind::kStartOfDay);
      break;
    case PrinterDay::kClosed:
      trace_day(run, "the start of day left pending was not made");
      clear_pending_outcome(run.exchange, Kind::kStartOfDay);
      break;
    case PrinterDay::kUnknown:
      trace_day(run, "the start of day left pending: the printer's day is not known yet");
      break;
  }
}

// A supply an earlier run could not tell the outcome of (`supplies` is the
// total it was to store): when the profile holds that total, its write was
// made; otherwise it is said, on the console and in the trace.
void settle_supply(Run& run, const PendingOutcome& pending) {
  reread_profile(run, kProfile);
  std::string now;
  GETPRIVATEPROFILESTRING(run, "TORVI", "TOTSUPR", "0", now, kProfile);
  if (pending.has_supplies && now != pending.supplies) {
    const std::string text = "a supply of " + pending.amount +
                             " may have been taken by the printer and not added to TOTSUPR " + now;
    trace_day(run, text);
    run.platform.console_print(std::string(kSupplyNotKnownMessage) + pending.amount +
                               std::string(kSupplyNotKnownTail));
  }
  clear_pending_outcome(run.exchange, Kind::kSupply);
}

}  // namespace

bool reduction_pending(Run& run) { return pending_outcome(run.exchange).kind == Kind::kReduction; }

bool start_of_day_waits(Run& run) {
  const Kind kind = pending_outcome(run.exchange).kind;
  return kind == Kind::kReduction || (kind == Kind::kStartOfDay && run.printer_day_unanswered);
}

void settle_pending_outcome(Run& run) {
  const PendingOutcome pending = pending_outcome(run.exchange);
  switch (pending.kind) {
    case Kind::kNone:
      break;
    case Kind::kStartOfDay:
      settle_start_of_day(run);
      break;
    case Kind::kReduction:
      settle_reduction(run, pending);
      break;
    case Kind::kSupply:
      settle_supply(run, pending);
      break;
  }
}

void INICIODIATORVI(Run& run) {
  // Noted first, so that a run killed before the answer is stored leaves
  // the question to the next.
  PendingOutcome pending;
  pending.kind = Kind::kStartOfDay;
  const bool kept = note_pending_outcome(run.exchange, pending);
  if (exchange(run, kStartOfDayText, kCheckedRead)) {
    WRITEPRIVATEPROFILESTRING(run, "TORVI", "INICIODIA", "1", kProfile);
  } else if (outcome_unknown(run)) {
    // Nothing at all came: a printer that is off would keep the run
    // waiting as long again for its status, and the start of day is sent
    // on every run until it is known. The next run asks in its place.
    if (kept && run.exchange.reply_timed_out && run.exchange.reply_length == 0) {
      trace_day(run, "no answer to the start of day: the next run asks the printer's day");
      return;
    }
    // The printer may have started the day: its status says.
    const std::optional<std::string> status = read_status(run);
    const PrinterDay day = ask_printer_day(run);
    put_status_back(run, status);
    if (day == PrinterDay::kOpen) {
      trace_day(run, "the start of day's answer was lost; the printer's day is open: INICIODIA 1");
      WRITEPRIVATEPROFILESTRING(run, "TORVI", "INICIODIA", "1", kProfile);
    } else if (day == PrinterDay::kUnknown && kept) {
      trace_day(run, "the start of day's outcome is not known: left to the next run");
      return;
    }
  }
  clear_pending_outcome(run.exchange, Kind::kStartOfDay);
}

void command_05(Run& run) {
  run.cFlagRetorno = 0;
  if (run.reduction_settled) {
    // This run found the Z an earlier run asked for made: the application
    // asks again for the one it was not told of, and it is done.
    trace_day(run, "the Z reduction asked for again was made already: answered as done");
    CRIAARQUIVOSTATUS(run, kStatusDone);
    return;
  }
  if (reduction_pending(run)) {
    // The printer has not said whether it made the Z an earlier run asked
    // for: asked before anything is sent (unless it kept silent to that
    // question in this run already). Made, it is this one; not known, no
    // second Z is risked.
    if (!run.printer_day_unanswered) settle_reduction(run, pending_outcome(run.exchange));
    if (run.reduction_settled) {
      trace_day(run, "the Z reduction asked for again was made already: answered as done");
      CRIAARQUIVOSTATUS(run, kStatusDone);
      return;
    }
    if (reduction_pending(run)) {
      fail_not_done(run);
      return;
    }
  }
  if (!build_reduction_record(run)) return;

  // The closed day is stored before the printer is asked to close it: once
  // the printer has reduced, a run killed at any moment, or a disk that
  // fills, must leave INICIODIA at 0 (or every later command is refused
  // until the day is started) and the day's supplies at zero. A profile
  // that cannot take it keeps the day open on the printer too. The day's
  // keys as they were are noted first with the line's frames, so that a
  // run killed before the printer's answer was read leaves the next run
  // to ask the printer whether it reduced, and to put them back if not.
  // Keys the profile lacks, or a profile that is not there, are said once
  // the day is closed, as they always were.
  const DayBefore before = read_day_before(run);
  PendingOutcome pending;
  pending.kind = Kind::kReduction;
  pending.day_flag = before.INICIODIA;
  pending.supplies = before.TOTSUPR;
  pending.has_day_flag = before.has_inicio;
  pending.has_supplies = before.has_supply;
  const bool kept = note_pending_outcome(run.exchange, pending);
  const ProfileValue closing[] = {{"INICIODIA", "0"}, {"TOTSUPR", "00000000000000"}};
  if (!store_day_state_quietly(run, closing)) {
    run.platform.remove_file(kReductionWorkFile);
    clear_pending_outcome(run.exchange, Kind::kReduction);
    fail_not_done(run);
    return;
  }

  // The reduction itself: refused, the day stays open, its keys as they
  // were, and the record goes. An answer that does not tell (none, or one
  // not read whole) is settled by the printer's status: its day still open
  // is a refusal, closed a reduction made.
  if (!exchange(run, kReductionText, kCheckedRead)) {
    PrinterDay day = PrinterDay::kOpen;
    if (outcome_unknown(run)) {
      const std::optional<std::string> status = read_status(run);
      day = ask_printer_day(run);
      if (day != PrinterDay::kClosed) put_status_back(run, status);
    }
    if (day == PrinterDay::kUnknown && kept) {
      // The keys of the closed day stay until a run can ask.
      trace_day(run, "the Z reduction's outcome is not known: left to the next run");
      return;
    }
    if (day != PrinterDay::kClosed) {
      restore_open_day(run, pending);
      run.platform.remove_file(kReductionWorkFile);
      clear_pending_outcome(run.exchange, Kind::kReduction);
      return;
    }
    trace_day(run, "the Z reduction's answer was lost; the printer's day is closed: made");
  }

  // The printer has closed the day. DadRedu.txx is replaced in one step,
  // never deleted first.
  bool recorded = false;
  close_day(run, recorded);
  clear_pending_outcome(run.exchange, Kind::kReduction);
  APAGAARQUIVORETORNO(run);
  // Without its record the reduction cannot be answered for afterwards.
  if (!recorded) fail_not_done(run);
}

void command_62(Run& run) {
  std::string_view text = run.command_text();
  const long long sub = text.size() > 3 ? text_to_number(text.substr(3, 2)) : 0;
  switch (sub) {
    case 48:
    case 49:
    case 51:
    case 52:
      run.cFlagRetorno = 0;
      CRIAARQUIVOSTATUS(run, kStatusUnsupported);
      break;
    case 54:
      run.cFlagRetorno = 0;
      CRIAARQUIVOSTATUS(run, kStatusDone);
      write_answer(run, "000000");
      break;
    case 55:
      answer_last_reduction(run);
      break;
    default:
      // 50, 53 and every other number: the common tail sends the empty text.
      break;
  }
}

}  // namespace tamiro
