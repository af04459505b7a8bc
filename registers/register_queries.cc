/*
 * Asks the printer for its registers, configuration or status and reshapes the replies into text
 * answers with set field widths. A query runs an exchange, picks pieces of the reply held in the
 * Run through the reply helpers, pads or cuts them, and hands the finished text to write_answer or
 * answer_through_work_file. The reply is shared state that the next exchange replaces, so a query
 * that reads several registers converts or copies each value before asking for another. Answers
 * are written only after every piece has been collected, so a failure halfway produces no partial
 * answer.
 */
#include "registers/register_queries.h"

#include <array>
#include <cstdio>
#include <memory>

#include "front/command_file.h"
#include "front/exchange.h"
#include "front/exchange_files.h"
#include "front/profile.h"
#include "wire/protocol.h"
#include "wire/reply_layouts.h"

namespace tamiro {
namespace {

// One empty 14-digit amount, for places in the record that the reply has no value for.
constexpr std::string_view kZeros14 = "00000000000000";

namespace reg = reply_layout::registers;
namespace cfg = reply_layout::configuration;
namespace st = reply_layout::status;

// Work files of the queries that answer through one.
constexpr std::string_view kTotaparc = "Totaparc.txt";
constexpr std::string_view kContnsuj = "Contnsuj.txt";
constexpr std::string_view kValtotnf = "Valtotnf.txx";

// The value field read as a decimal number (its leading digits; none read
// as 0). Beyond the range of 64 bits it saturates.
long long value_number(const Run& run) { return text_to_number(value_field(run)); }

// The width is a minimum: 1234 at 14 digits gives "00000000001234", while a longer number is
// written whole. Even a 20-digit 64-bit value fits the buffer.
std::string format_at_least(unsigned long long value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*llu", digits, value);
  return text;
}

// A minus sign counts towards the width: -5 at 6 digits gives "-00005".
std::string format_signed_at_least(long long value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*lld", digits, value);
  return text;
}

// Appends fields first..first+count-1 of the register reply, each fitted to
// `width` digits. False when the reply has fewer fields.
bool append_fields(const Run& run, std::size_t first, std::size_t count, std::size_t width,
                   std::string& out) {
  // Fields found before a missing one stay in `out`, so a caller must drop the text when this
  // fails.
  for (std::size_t k = first; k < first + count; ++k) {
    std::optional<std::string_view> field = reply_field(run, k);
    if (!field) return false;
    out += fitted(*field, width);
  }
  return true;
}

// ACRESCIMOSTORVI and DESCONTOSTORVI: the sum of two register reads. The
// sum is carried in 64 bits: two saturated values still do not wrap.
std::int16_t sum_of_two_registers(Run& run, std::string_view first, std::string_view second) {
  // Unsigned, because twice the signed maximum is 2^64 - 2, which still fits. Negative values are
  // left out of the sum; converted to unsigned they would become huge amounts.
  unsigned long long total = 0;
  for (std::string_view text : {first, second}) {
    if (!exchange(run, text, kCheckedRead)) return 0;
    long long value = value_number(run);
    if (value > 0) total += static_cast<unsigned long long>(value);
  }
  return write_answer(run, format_at_least(total, 14)) ? 1 : 0;
}

}  // namespace

// --- Reading replies ---------------------------------------------------------

std::string_view value_field(const Run& run) {
  // The view owns no characters, so callers convert or copy it before the next exchange.
  return run.reply_at(reply_layout::register_read::kValueAt, std::string_view::npos);
}

std::optional<std::string_view> reply_span(const Run& run, std::size_t position,
                                           std::size_t length) {
  // A piece cut short by the end of the reply is recognised by its size and refused, so callers
  // can index the whole span freely.
  std::string_view piece = run.reply_at(position, length);
  if (piece.size() != length) return std::nullopt;
  return piece;
}

std::optional<std::string_view> reply_field(const Run& run, std::size_t k, std::size_t from) {
  std::string_view reply = run.reply();
  // Without this test, field 0 of a start beyond the reply would make substr throw. A start
  // exactly at the end is allowed and gives an empty field, as does a field after a trailing
  // separator.
  if (from > reply.size()) return std::nullopt;
  std::size_t start = from;
  for (std::size_t passed = 0; passed < k; ++passed) {
    std::size_t separator = reply.find(reply_layout::kSeparator, start);
    if (separator == std::string_view::npos) return std::nullopt;
    start = separator + 1;
  }
  std::size_t end = reply.find(reply_layout::kSeparator, start);
  if (end == std::string_view::npos) end = reply.size();
  return reply.substr(start, end - start);
}

std::optional<std::string_view> reply_after_separator(const Run& run, std::size_t k,
                                                      std::size_t length) {
  if (k == 0) return reply_span(run, 0, length);
  std::string_view reply = run.reply();
  std::size_t start = 0;
  for (std::size_t passed = 0; passed < k; ++passed) {
    std::size_t separator = reply.find(reply_layout::kSeparator, start);
    if (separator == std::string_view::npos) return std::nullopt;
    start = separator + 1;
  }
  // The length alone decides where the piece ends: with "ab\cdef\g", k = 1 and length 5 the result
  // is "cdef\", where reply_field would stop at "cdef".
  return reply_span(run, start, length);
}

std::string fitted(std::string_view text, std::size_t n) {
  // Too long a text loses its leading characters without notice: "12345" at 3 gives "345", "7"
  // gives "007", and an empty text gives "000".
  if (text.size() >= n) return std::string(text.substr(text.size() - n));
  return std::string(n - text.size(), '0') + std::string(text);
}

bool fail_not_done(Run& run) {
  CRIAARQUIVOSTATUS(run, kStatusNotDone);
  return false;
}

bool write_answer(Run& run, std::string_view answer) {
  if (CRIAARQUIVORETORNO(run, answer) != 1) return fail_not_done(run);
  return true;
}

bool answer_through_work_file(Run& run, std::string_view work_file, std::string_view content) {
  std::unique_ptr<File> file = run.platform.open_file(work_file, FileMode::kWrite);
  if (!file) return fail_not_done(run);
  bool written = file->write(content);
  // close() stands first so that the file is closed even after a failed write, and a failure
  // reported only on closing still counts. The rename comes after it, so only a completely written
  // file replaces the answer.
  if (!file->close() || !written) return fail_not_done(run);
  if (!run.platform.rename_file(work_file, return_file_name(run))) return fail_not_done(run);
  return true;
}

// --- The queries ---------------------------------------------------------------

std::int16_t TOTALIZADORESPARCIAISTORVI(Run& run) {
  if (!exchange(run, reg::kText, kPlainRead)) return 0;

  std::string record;
  // The widths add up to 16 rates x 14 = 224, three totals to 266, nine non-fiscal values to 392,
  // withdrawals to 406, supplies to 420 and the 18-digit grand total to 438. Changing any width or
  // the order moves every field behind it.
  record.reserve(kPartialTotalizersLength);
  // Totals of the tax rates 1-13, then three empty rates.
  if (!append_fields(run, reg::kTaxTotals, reg::kTaxTotalCount, 14, record)) {
    return fail_not_done(run);
  }
  // Fills the tax section up to sixteen rates, so the exempt total begins at offset 224.
  for (int i = 0; i < 3; ++i) record += kZeros14;
  // Exempt, not levied, under substitution.
  for (std::size_t k : {reg::kExempt, reg::kNotLevied, reg::kSubstitution}) {
    if (!append_fields(run, k, 1, 14, record)) return fail_not_done(run);
  }
  // The non-fiscal totalizers 1-8, an empty ninth, the withdrawals again.
  if (!append_fields(run, reg::kNonFiscalValues, reg::kNonFiscalCount, 14, record)) {
    return fail_not_done(run);
  }
  record += kZeros14;
  std::optional<std::string_view> sangria = reply_field(run, reg::kWithdrawals);
  if (!sangria) return fail_not_done(run);
  const std::string cSangria = fitted(*sangria, 14);
  record += cSangria;
  // The day's supplies as the profile keeps them, fitted like every other
  // field so that the grand total always begins at offset 420.
  std::string cSuprimento;
  GETPRIVATEPROFILESTRING(run, "TORVI", "TOTSUPR", "", cSuprimento, "TAMIRO.INI");
  record += fitted(cSuprimento, 14);
  // The grand total: from position 8 up to the first separator.
  std::string_view reply = run.reply();
  // A closing separator is required here, whereas reply_field accepts the end of the reply: a
  // grand total cut off in transit would otherwise pass for a smaller amount.
  std::size_t separator = reply.find(reply_layout::kSeparator, reg::kGrandTotalAt);
  if (reply.size() < reg::kGrandTotalAt || separator == std::string_view::npos) {
    return fail_not_done(run);
  }
  record += fitted(reply.substr(reg::kGrandTotalAt, separator - reg::kGrandTotalAt), 18);

  return answer_through_work_file(run, kTotaparc, record) ? 1 : 0;
}

std::int16_t CANCELAMENTOSTORVI(Run& run) {
  if (!exchange(run, "34008", kCheckedRead)) return 0;
  std::string cRetorno(value_field(run));
  // The sign is turned into a digit before fitting, so "-1250" becomes "01250" and then
  // "00000000001250". Fitting first would leave the minus in the middle of the padding.
  for (char& c : cRetorno) {
    if (c == '-') c = '0';
  }
  return write_answer(run, fitted(cRetorno, 14)) ? 1 : 0;
}

std::int16_t ACRESCIMOSTORVI(Run& run) { return sum_of_two_registers(run, "34004", "34005"); }

std::int16_t DESCONTOSTORVI(Run& run) { return sum_of_two_registers(run, "34006", "34007"); }

std::int16_t RETORNOALIQUOTASTORVI(Run& run) {
  if (!exchange(run, cfg::kText, kPlainRead)) return 0;
  std::optional<std::string_view> entries =
      reply_span(run, cfg::kTaxRatesAt, cfg::kTaxRateCount * cfg::kTaxRateWidth);
  if (!entries) return fail_not_done(run);

  std::string rates;
  int iQtdAliquota = 0;
  for (std::size_t k = 0; k < cfg::kTaxRateCount; ++k) {
    std::string_view digits =
        entries->substr(k * cfg::kTaxRateWidth + cfg::kTaxRateDigitsAt, cfg::kTaxRateDigitsWidth);
    // An unused rate keeps its place but is not counted: 1800, 0000, 1200 adds "180000001200" and
    // raises the count by 2. The count is therefore not the position of the last rate in use.
    rates += digits;
    if (digits != "0000") ++iQtdAliquota;
  }
  // Three more rates of four digits, bringing the list to sixteen; with the two-digit count in
  // front the answer has 66 characters.
  rates += "000000000000";
  char count[16];
  std::snprintf(count, sizeof count, "%02d", iQtdAliquota);
  return write_answer(run, std::string(count) + rates) ? 1 : 0;
}

std::int16_t CONTADORESNAOSUJEITOSTORVI(Run& run) {
  if (!exchange(run, reg::kText, kPlainRead)) return 0;
  std::string counters;
  if (!append_fields(run, reg::kNonFiscalCounters, reg::kNonFiscalCount, 4, counters)) {
    return fail_not_done(run);
  }
  // An empty ninth counter: 8 x 4 + 4 = 36 characters.
  counters += "0000";
  return answer_through_work_file(run, kContnsuj, counters) ? 1 : 0;
}

std::int16_t NUMEROCUPOMTORVI(Run& run) {
  // The printer's refusal is not tested: a refused read leaves no digits in
  // the value field and the answer is "000000". A read that timed out has
  // no answer at all to give.
  MONTAPROTOCOLOTORVI(run, "34077");
  if (run.exchange.IRETORNO != 1) return 0;
  if (!LERETORNOIMPRESSORATORVI(run, kCheckedRead)) return 0;
  long long NumCupom = value_number(run);
  // Six digits are a minimum, so 1234567 is written with all seven and readers cannot rely on a
  // fixed length.
  return write_answer(run, format_signed_at_least(NumCupom, 6)) ? 1 : 0;
}

std::int16_t DATAMOVIMENTOTORVI(Run& run) {
  if (!exchange(run, st::kText, kPlainRead)) return 0;
  // Taken by length, so anything that follows the date in the same field is ignored.
  std::optional<std::string_view> cDataMovimento =
      reply_after_separator(run, st::kMovementDateField, st::kDateWidth);
  if (!cDataMovimento) return fail_not_done(run);
  return write_answer(run, *cDataMovimento) ? 1 : 0;
}

std::int16_t TOTALIZADORESNAOFISCAISTORVI(Run& run) {
  // Each name takes exactly 19 characters. Four fixed names, four read from the printer and a
  // blank one make 9 x 19 = 171, so the padding inside these literals matters.
  std::string cTotalizadores =
      "GAVETA             "
      "SANGRIA            "
      "RECEBIMENTO        "
      "CONTRA-VALE        ";
  for (int iComando = 80; iComando <= 83; ++iComando) {
    char text[16];
    std::snprintf(text, sizeof text, "34%03d", iComando);
    if (!exchange(run, text, kCheckedRead)) return 0;
    // At most 15 characters are kept and then padded with spaces to 19; a short or empty name
    // still fills its column.
    std::string name(value_field(run).substr(0, 15));
    name.resize(19, ' ');
    cTotalizadores += name;
  }
  cTotalizadores += std::string(19, ' ');
  return write_answer(run, cTotalizadores) ? 1 : 0;
}

std::int16_t VALORESTOTALIZADORESNAOFISCAISTO(Run& run) {
  if (!exchange(run, reg::kText, kPlainRead)) return 0;
  std::string values;
  // The same values as in the partial totalizers, but 20 digits wide instead of 14: 8 x 20 = 160.
  if (!append_fields(run, reg::kNonFiscalValues, reg::kNonFiscalCount, 20, values)) {
    return fail_not_done(run);
  }
  return answer_through_work_file(run, kValtotnf, values) ? 1 : 0;
}

std::int16_t DESCRICAOFORMASPAGAMENTOTORVI(Run& run) {
  if (!exchange(run, cfg::kText, kPlainRead)) return 0;
  std::optional<std::string_view> names =
      reply_span(run, cfg::kPaymentNamesAt, cfg::kPaymentNameCount * cfg::kPaymentNameWidth);
  if (!names) return fail_not_done(run);
  std::string answer;
  answer.reserve(kPaymentNamesLength);
  for (std::size_t k = 0; k < cfg::kPaymentNameCount; ++k) {
    std::string_view name = names->substr(k * cfg::kPaymentNameWidth, cfg::kPaymentNameWidth);
    // A free entry becomes 16 spaces, the width of a name with its trailing space, so entry k
    // always begins at offset 16 x k.
    if (name.substr(cfg::kFreeMarkAt, cfg::kFreeMark.size()) == cfg::kFreeMark) {
      answer += std::string(16, ' ');
    } else {
      answer += name;
      answer += ' ';
    }
  }
  return write_answer(run, answer) ? 1 : 0;
}

// --- Commands ------------------------------------------------------------------

void command_26(Run& run) {
  RETORNOALIQUOTASTORVI(run);
  // Set after the query, so the flag ends at 0 whether or not an answer was written; a failure
  // shows in the status alone.
  run.cFlagRetorno = 0;
}

void command_27(Run& run) {
  TOTALIZADORESPARCIAISTORVI(run);
  run.cFlagRetorno = 0;
}

void command_30(Run& run) {
  NUMEROCUPOMTORVI(run);
  run.cFlagRetorno = 0;
}

}  // namespace tamiro
