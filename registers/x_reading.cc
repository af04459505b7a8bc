#include "registers/x_reading.h"

#include <array>
#include <cstddef>
#include <memory>

#include "front/exchange.h"
#include "front/exchange_files.h"
#include "registers/register_queries.h"
#include "registers/value_format.h"
#include "util/text.h"
#include "wire/reply_layouts.h"

namespace tamiro {
namespace {

constexpr std::string_view kNamesFile = "TOTNFISC.TXT";
constexpr std::string_view kPaymentsFile = "FORMAPAG.TXT";
constexpr std::size_t kNameWidth = 19;
constexpr std::size_t kPaymentWidth = 16;

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kTitle = "             L E I T U R A  X";
constexpr std::string_view kTotalsHeading = "------------[ TOTALIZADORES ]-------------";
constexpr std::string_view kCountersHeading = "--------------[ CONTADORES ]--------------";
constexpr std::string_view kNonFiscalHeading = "--------[ OPERACOES NAO FISCAIS ]---------";
constexpr std::string_view kPaymentsHeading = "---------[ FORMAS DE PAGAMENTO ]----------";
constexpr std::string_view kTaxHeading = "--------[ SITUACOES TRIBUTARIAS ]---------";
constexpr std::string_view kServiceTaxHeading = "-----------------[ ISS ]------------------";

// Labels of the register fields 0-10: values (0-8) and counters (9-10).
constexpr std::array<std::string_view, 11> cDescricao = {
    "GT ATUAL:          ",
    "GT ANTERIOR:       ",
    "VENDA BRUTA:       ",
    "ACRESCIMO:         ",
    "ACRESC. SUBTOTAL:  ",
    "DESCONTO:          ",
    "DESC. SUBTOTAL:    ",
    "CANCELAMENTO:      ",
    "VENDA LIQUIDA:     ",
    "CONTADOR DE CANCELAMENTO:           ",
    "CONTADOR DE LEITURA X:              ",
};
constexpr std::size_t kFirstCounterRow = 9;

// Column widths after the label.
constexpr std::size_t kTotalWidth = 23;
constexpr std::size_t kCounterWidth = 6;
constexpr std::size_t kNonFiscalValueWidth = 17;
constexpr std::size_t kPaymentValueWidth = 26;
constexpr std::size_t kTaxValueWidth = 35;

// The register reply "2F" and the configuration reply "2E".
namespace reg = reply_layout::registers;
namespace cfg = reply_layout::configuration;
// The untaxed totals: under substitution, exempt, not levied.
constexpr std::array<std::string_view, 3> kUntaxedLabels = {"F      ", "I      ", "N      "};
static_assert(reg::kExempt == reg::kSubstitution + 1 && reg::kNotLevied == reg::kSubstitution + 2);

// Field k of the register reply, counted from `from`. A field past the
// reply's last one is empty, so a short reply gives its lines with what is
// there.
std::string_view field(const Run& run, std::size_t k, std::size_t from = 0) {
  return reply_field(run, k, from).value_or(std::string_view{});
}

// Up to `width` bytes of a work file; empty at its end.
std::string read_piece(File& file, std::size_t width) {
  std::string piece;
  while (piece.size() < width) {
    int byte = file.read_byte();
    if (byte < 0) break;
    piece.push_back(static_cast<char>(byte));
  }
  return piece;
}

bool blank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// A rate entry as the report shows it: T1700 is T17,00%.
std::string rate_text(std::string_view entry) {
  std::string text(take(entry, 0, 3));
  text += ',';
  text += take(entry, 3, 2);
  text += '%';
  return text;
}

class Report {
 public:
  void line(std::string_view a = {}, std::string_view b = {}, std::string_view c = {}) {
    text_ += a;
    text_ += b;
    text_ += c;
    text_ += kLineEnd;
  }
  // An empty line, the heading and an empty line.
  void section(std::string_view heading) {
    line();
    line(heading);
    line();
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

std::string write_report(const Run& run, std::string_view cAliquotas, File& names, File& payments) {
  // Fields 0-10 are walked from the grand total at position 8; the others
  // are counted from the start of the reply.
  auto totals = [&](std::size_t k) { return field(run, k, reg::kGrandTotalAt); };
  auto fields = [&](std::size_t k) { return field(run, k); };
  Report report;

  report.line(kTitle);
  report.line();
  report.line(kTotalsHeading);
  report.line();
  for (std::size_t row = 0; row < cDescricao.size(); ++row) {
    if (row < kFirstCounterRow) {
      report.line(cDescricao[row], right_aligned(formatted_value(totals(row)), kTotalWidth));
    } else {
      if (row == kFirstCounterRow) report.section(kCountersHeading);
      report.line(cDescricao[row], right_aligned(totals(row), kCounterWidth));
    }
  }

  // A blank name takes no field: the next name gets the next unused value
  // and counter.
  report.section(kNonFiscalHeading);
  std::size_t next_value = reg::kNonFiscalValues;
  std::size_t next_counter = reg::kNonFiscalCounters;
  for (std::string name = read_piece(names, kNameWidth); !name.empty();
       name = read_piece(names, kNameWidth)) {
    if (blank(name)) continue;
    name.resize(kNameWidth, ' ');
    report.line(name, right_aligned(fields(next_counter++), kCounterWidth),
                right_aligned(formatted_value(fields(next_value++)), kNonFiscalValueWidth));
  }

  report.section(kPaymentsHeading);
  std::size_t next_payment = reg::kPaymentValues;
  for (std::string description = read_piece(payments, kPaymentWidth); !description.empty();
       description = read_piece(payments, kPaymentWidth)) {
    if (blank(description)) continue;
    description.resize(kPaymentWidth, ' ');
    report.line(description,
                right_aligned(formatted_value(fields(next_payment++)), kPaymentValueWidth));
  }

  // The rate entries up to the first free one, each with its tax total:
  // goods-tax rates here, service-tax rates in a section of their own.
  auto rate_lines = [&](char kind, std::string_view heading) {
    bool first = true;
    for (std::size_t k = 0; k < cfg::kTaxRateCount; ++k) {
      std::string_view entry = take(cAliquotas, k * cfg::kTaxRateWidth, cfg::kTaxRateWidth);
      char letter = entry.empty() ? '\0' : entry[0];
      if (letter == cfg::kFreeTaxRate) break;
      if (letter != kind) continue;
      if (first && !heading.empty()) report.section(heading);
      first = false;
      report.line(rate_text(entry),
                  right_aligned(formatted_value(fields(reg::kTaxTotals + k)), kTaxValueWidth));
    }
  };
  report.section(kTaxHeading);
  rate_lines(cfg::kGoodsTax, {});
  for (std::size_t i = 0; i < kUntaxedLabels.size(); ++i) {
    report.line(kUntaxedLabels[i],
                right_aligned(formatted_value(fields(reg::kSubstitution + i)), kTaxValueWidth));
  }
  rate_lines(cfg::kServiceTax, kServiceTaxHeading);
  return report.text();
}

}  // namespace

void command_69(Run& run) {
  run.cFlagRetorno = 0;
  Platform& pc = run.platform;
  CRIAARQUIVOSTATUS(run, kStatusNotDone);

  // From here on a step that fails on a file comes after an accepted
  // exchange, whose status must not stand for a report that was never made.
  if (TOTALIZADORESNAOFISCAISTORVI(run) == 0) return;
  if (!pc.rename_file(return_file_name(run), kNamesFile)) {
    CRIAARQUIVOSTATUS(run, kStatusNotDone);
    return;
  }
  if (DESCRICAOFORMASPAGAMENTOTORVI(run) == 0) return;
  if (!pc.rename_file(return_file_name(run), kPaymentsFile)) {
    CRIAARQUIVOSTATUS(run, kStatusNotDone);
    return;
  }

  MONTAPROTOCOLOTORVI(run, cfg::kText);
  if (run.exchange.IRETORNO != 1) return;
  if (!LERETORNOIMPRESSORATORVI(run, 0) || run.ACK != 6) return;
  const std::string cAliquotas(
      run.reply_at(cfg::kTaxRatesAt, cfg::kTaxRateCount * cfg::kTaxRateWidth));

  if (!exchange(run, reg::kText, 0)) return;

  std::unique_ptr<File> retorno = pc.open_file(return_file_name(run), FileMode::kWrite);
  std::unique_ptr<File> names = pc.open_file(kNamesFile, FileMode::kReadBinary);
  std::unique_ptr<File> payments = pc.open_file(kPaymentsFile, FileMode::kReadBinary);
  if (!retorno || !names || !payments) {
    CRIAARQUIVOSTATUS(run, kStatusNotDone);
    return;
  }

  const std::string report = write_report(run, cAliquotas, *names, *payments);
  names->close();
  payments->close();
  // A report cut short by the disk must not pass for a complete one.
  const bool written = retorno->write(report);
  if (!retorno->close() || !written) {
    CRIAARQUIVOSTATUS(run, kStatusNotDone);
    return;
  }

  pc.remove_file(kNamesFile);
  pc.remove_file(kPaymentsFile);
  CRIAARQUIVOSTATUS(run, kStatusDone);
}

}  // namespace tamiro
