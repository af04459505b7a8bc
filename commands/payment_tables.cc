#include "commands/payment_tables.h"

#include <memory>
#include <optional>
#include <string>

#include "front/exchange.h"
#include "front/exchange_files.h"
#include "registers/register_queries.h"
#include "wire/reply_layouts.h"

namespace tamiro {
namespace {

namespace cfg = reply_layout::configuration;
namespace reg = reply_layout::registers;

// Payment methods: the configuration reply's descriptions and the register
// reply's values, the latter's fields counted from position 8.
constexpr std::size_t kPlaces = 52;
constexpr std::size_t kPrinterPlaces = cfg::kPaymentNameCount;
static_assert(reg::kPaymentCount == kPrinterPlaces);
constexpr std::size_t kNameRecord = 16;
constexpr std::size_t kValueRecord = 20;

// Non-fiscal totalizers.
constexpr std::size_t kGroups = 50;
constexpr std::size_t kPrinterGroups = reg::kNonFiscalCount;
constexpr std::size_t kCounterWidth = 4;
constexpr std::size_t kValueWidth = 20;
constexpr std::size_t kNameWidthNonFiscal = 19;

const std::string kZeroValue(kValueRecord, '0');

std::string blank_group() {
  return std::string(kCounterWidth, '0') + std::string(kValueWidth, '0') +
         std::string(kNameWidthNonFiscal, ' ');
}

// The value record of one payment method's field.
std::string value_record(std::string_view field) {
  if (field.find('-') != std::string_view::npos) return kZeroValue;
  if (field.size() > kValueRecord) field.remove_prefix(2);
  return fitted(field, kValueRecord);
}

// Exactly `count` bytes from `file`; nothing when it ends first.
std::optional<std::string> read_exactly(File& file, std::size_t count) {
  std::string bytes;
  while (bytes.size() < count) {
    int byte = file.read_byte();
    if (byte < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(byte));
  }
  return bytes;
}

// Moves Retorno.txt aside under `work_file`, replacing an older one.
bool move_answer_aside(Run& run, std::string_view work_file) {
  if (!run.platform.rename_file(return_file_name(run), work_file)) return fail_not_done(run);
  return true;
}

// The first eight groups from the three work files; nothing when one of
// them cannot be opened.
std::optional<std::string> groups_from_work_files(Run& run) {
  std::unique_ptr<File> names = run.platform.open_file(kNamesWorkFile, FileMode::kReadBinary);
  std::unique_ptr<File> values = run.platform.open_file(kValuesWorkFile, FileMode::kReadBinary);
  std::unique_ptr<File> counters = run.platform.open_file(kCountersWorkFile, FileMode::kReadBinary);
  if (!names || !values || !counters) return std::nullopt;
  std::string groups;
  for (std::size_t g = 0; g < kPrinterGroups; ++g) {
    std::optional<std::string> counter = read_exactly(*counters, kCounterWidth);
    std::optional<std::string> value = read_exactly(*values, kValueWidth);
    std::optional<std::string> name = read_exactly(*names, kNameWidthNonFiscal);
    groups += counter && value && name ? *counter + *value + *name : blank_group();
  }
  names->close();
  values->close();
  counters->close();
  return groups;
}

}  // namespace

void answer_payment_methods(Run& run) {
  run.cFlagRetorno = 0;
  if (!exchange(run, cfg::kText, kPlainRead)) return;
  std::optional<std::string_view> descriptions =
      reply_span(run, cfg::kPaymentNamesAt, kPrinterPlaces * cfg::kPaymentNameWidth);
  if (!descriptions) {
    fail_not_done(run);
    return;
  }

  // The names go into the work file before the values are asked for; when
  // the values cannot be had, the work file stays behind as it is and
  // Retorno.txt keeps its old answer.
  std::unique_ptr<File> work = run.platform.open_file(kPaymentWorkFile, FileMode::kWrite);
  if (!work) {
    fail_not_done(run);
    return;
  }
  std::string names = "1";
  for (std::size_t k = 0; k < kPrinterPlaces; ++k) {
    std::string_view name =
        descriptions->substr(k * cfg::kPaymentNameWidth, cfg::kPaymentNameWidth);
    if (name.substr(cfg::kFreeMarkAt, cfg::kFreeMark.size()) == cfg::kFreeMark) {
      names += std::string(kNameRecord, ' ');
    } else {
      names += name;
      names += ' ';
    }
  }
  for (std::size_t k = kPrinterPlaces; k < kPlaces; ++k) names += std::string(kNameRecord, ' ');
  if (!work->write(names)) {
    work->close();
    fail_not_done(run);
    return;
  }

  if (!exchange(run, reg::kText, kPlainRead)) {
    work->close();
    return;
  }
  std::string values;
  values.reserve(kPaymentTableLength - names.size());
  for (std::size_t k = 0; k < kPrinterPlaces; ++k) {
    std::optional<std::string_view> field =
        reply_field(run, reg::kPaymentValues + k, reg::kGrandTotalAt);
    if (!field) {
      work->close();
      fail_not_done(run);
      return;
    }
    values += value_record(*field);
  }
  for (std::size_t k = kPrinterPlaces; k < kPlaces; ++k) values += kZeroValue;
  for (std::size_t k = 0; k < kPlaces; ++k) values += kZeroValue;
  values += std::string(kPlaces, '0');

  const bool written = work->write(values);
  if (!work->close() || !written) {
    fail_not_done(run);
    return;
  }
  // Retorno.txt is replaced in one step by the complete table.
  if (!run.platform.rename_file(kPaymentWorkFile, return_file_name(run))) fail_not_done(run);
}

void answer_non_fiscal_totalizers(Run& run) {
  run.cFlagRetorno = 0;
  if (TOTALIZADORESNAOFISCAISTORVI(run) != 1 || !move_answer_aside(run, kNamesWorkFile)) return;
  if (VALORESTOTALIZADORESNAOFISCAISTO(run) != 1 || !move_answer_aside(run, kValuesWorkFile)) {
    return;
  }
  if (CONTADORESNAOSUJEITOSTORVI(run) != 1 || !move_answer_aside(run, kCountersWorkFile)) return;

  write_non_fiscal_table(run);
}

void write_non_fiscal_table(Run& run) {
  std::optional<std::string> groups = groups_from_work_files(run);
  if (!groups) {
    // As when Retorno.txt was made but the work files could not be read.
    CRIAARQUIVORETORNO(run, "");
    fail_not_done(run);
    return;
  }
  std::string table = *groups;
  table.reserve(kNonFiscalTableLength);
  for (std::size_t g = kPrinterGroups; g < kGroups; ++g) table += blank_group();
  if (!write_answer(run, table)) return;

  run.platform.remove_file(kNamesWorkFile);
  run.platform.remove_file(kValuesWorkFile);
  run.platform.remove_file(kCountersWorkFile);
}

}  // namespace tamiro
