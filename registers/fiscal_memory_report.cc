#include "registers/fiscal_memory_report.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "front/command_file.h"
#include "front/exchange.h"
#include "front/exchange_files.h"
#include "registers/value_format.h"
#include "util/text.h"
#include "wire/protocol.h"
#include "wire/reply_layouts.h"

namespace tamiro {
namespace {

constexpr std::string_view kWorkFile = "LMFISCAL.TXT";
constexpr std::string_view kLineEnd = "\r\n";

// --- The printed reading -------------------------------------------------------

// Two reduction numbers of four digits; two dates of six digits otherwise.
constexpr std::size_t kReductionRangeLength = 8;

void printed_reading(Run& run) {
  const std::string_view text = run.command_text();
  std::string first;
  std::string second;
  const std::int16_t next = RETORNASTRING(text, 3, '|', first);
  RETORNASTRING(text, next, '|', second);
  const std::string joined = first + second;
  // "28", the dates (12), the reduction numbers (8) and the mode: "0" by
  // date, "1" by number.
  if (joined.size() == kReductionRangeLength) {
    run.cComando = "28000000000000" + joined + "1";
  } else {
    run.cComando = "28" + joined + "000000000";
  }
}

// --- The download --------------------------------------------------------------

// Reply positions of a block: its code (0 = more blocks follow) and its data.
namespace block = reply_layout::memory_block;

// Fetches the blocks into `work`, one line each, until the printer gives a
// block a code other than 0 (67 marks the last). False when the download
// failed; the status then tells why.
bool download(Run& run, File& work, std::size_t max_blocks) {
  std::string cComando = "2D0";
  std::string cStatus;
  for (std::size_t blocks = 0; text_to_number(cStatus) == 0; ++blocks) {
    if (blocks == max_blocks) {
      CRIAARQUIVOSTATUS(run, kStatusNotDone);
      return false;
    }
    if (!exchange(run, cComando, kCheckedRead)) return false;
    std::string line(run.reply_at(block::kDataAt, std::string_view::npos));
    line += kLineEnd;
    if (!work.write(line)) {
      CRIAARQUIVOSTATUS(run, kStatusNotDone);
      return false;
    }
    cStatus = run.reply_at(block::kCodeAt, block::kCodeWidth);
    cComando = "2D1";
  }
  return true;
}

// --- The report ------------------------------------------------------------------

// A record is the bytes after its letter up to the next CR. No line the
// download writes is longer than a reply; a longer record (a damaged file)
// is cut there.
constexpr std::size_t kMaxRecord = kReplyBufferSize;
constexpr char kIntervention = 'R';
constexpr char kUser = 'A';
constexpr char kReduction = 'Z';

// The records of the work file, in file order. Every byte is looked at,
// wherever it stands: a letter starts a record even inside the bytes of an
// earlier one (a block can hold a user record and a reduction record on one
// line), so the scan goes on right after each record's letter. Only a window
// of the file is held: the bytes from the scan's place up to one record ahead.
class RecordScanner {
 public:
  // Starts at the beginning of the file.
  explicit RecordScanner(File& file) : file_(file) { file_.seek(0); }

  // The next record; false at the end of the file.
  bool next(char& letter, std::string& record) {
    for (;;) {
      if (!load(at_ + 1)) return false;
      const char byte = window_[at_++];
      if (byte != kIntervention && byte != kUser && byte != kReduction) continue;
      letter = byte;
      load(at_ + kMaxRecord);
      std::string_view ahead(window_.data() + at_, std::min(kMaxRecord, window_.size() - at_));
      record.assign(ahead.substr(0, std::min(ahead.find('\r'), ahead.size())));
      return true;
    }
  }

 private:
  // Holds at least `size` bytes in the window from its start, fewer at the
  // end of the file; false when not even that many are there.
  bool load(std::size_t size) {
    if (at_ > kKeepBehind) {
      window_.erase(0, at_);
      size -= at_;
      at_ = 0;
    }
    while (window_.size() < size && !ended_) {
      int byte = file_.read_byte();
      if (byte < 0) {
        ended_ = true;
        break;
      }
      window_.push_back(static_cast<char>(byte));
    }
    return window_.size() >= size;
  }

  static constexpr std::size_t kKeepBehind = 1u << 16;
  File& file_;
  std::string window_;
  std::size_t at_ = 0;  // the next byte to look at, in the window
  bool ended_ = false;
};

// Positions inside a record.
struct RecordLayout {
  static constexpr std::size_t kDay = 0;
  static constexpr std::size_t kMonth = 2;
  static constexpr std::size_t kYear = 4;
  static constexpr std::size_t kHour = 6;
  static constexpr std::size_t kMinute = 8;
  static constexpr std::size_t kReductions = 10;         // 4 digits
  static constexpr std::size_t kRestarts = 14;           // 4 digits
  static constexpr std::size_t kCompanyTaxNumber = 18;   // 24 characters
  static constexpr std::size_t kStateRegistration = 42;  // 24 characters
  static constexpr std::size_t kReductionFields = 19;
};

std::string record_date(std::string_view record) {
  std::string date(take(record, RecordLayout::kDay, 2));
  date += '/';
  date += take(record, RecordLayout::kMonth, 2);
  date += '/';
  date += take(record, RecordLayout::kYear, 2);
  return date;
}

std::string record_time(std::string_view record) {
  std::string time(take(record, RecordLayout::kHour, 2));
  time += ':';
  time += take(record, RecordLayout::kMinute, 2);
  return time;
}

// Collects the report and writes it out in pieces, noting a failed write.
class ReportWriter {
 public:
  explicit ReportWriter(File& file) : file_(file) {}

  template <typename... Texts>
  void line(const Texts&... texts) {
    (pending_.append(texts), ...);
    pending_ += kLineEnd;
    if (pending_.size() >= kFlushSize) flush();
  }

  // Writes what is left; false when any piece could not be written.
  bool finish() {
    flush();
    return ok_;
  }

 private:
  static constexpr std::size_t kFlushSize = 64 * 1024;

  void flush() {
    if (!pending_.empty() && !file_.write(pending_)) ok_ = false;
    pending_.clear();
  }

  File& file_;
  std::string pending_;
  bool ok_ = true;
};

constexpr std::string_view kTitle = "           LEITURA DA MEMORIA FISCAL          ";
constexpr std::string_view kInterventionsHeading = "---------------[ INTERVENCOES ]---------------";
constexpr std::string_view kUsersHeading = "------------------[ USUARIOS ]----------------";
constexpr std::string_view kReductionsHeading = "-------------[ REDUCOES DIARIAS ]-------------";
constexpr std::string_view kRule = "----------------------------------------------";

// Labels of a reduction's first three values.
constexpr std::array<std::string_view, 3> cTexto = {
    "VENDA BRUTA:  ", "DESCONTO:     ", "CANCELAMENTO: "};
constexpr std::size_t kReductionValueWidth = 26;
constexpr std::size_t kTotalWidth = 28;

// The first line of the download: position 0 unused, the model (1-4), the
// serial number (5-14) and the factory version's two digits (15, 16).
constexpr std::size_t kFirstLineLength = 17;

// The next "\"-terminated field of `record` from `position`, which moves
// past its separator; the last field ends with the record.
std::string_view next_field(std::string_view record, std::size_t& position) {
  if (position >= record.size()) return {};
  std::size_t end = record.find(protocol::kFieldSeparator, position);
  if (end == std::string_view::npos) end = record.size();
  std::string_view field = record.substr(position, end - position);
  position = end + 1;
  return field;
}

// A tax code as the report shows it: F, I and N as they stand, a rate such as
// T1700 as T17,00%.
std::string tax_code_text(std::string_view code) {
  if (!code.empty() && (code[0] == 'F' || code[0] == 'I' || code[0] == 'N')) {
    return std::string(code);
  }
  std::string text(take(code, 0, 3));
  text += ',';
  text += take(code, 3, 2);
  text += '%';
  return text;
}

// A value in hundredths as a number: 5 is 0.05, 12345 is 123.45.
double hundredths(std::string_view value) {
  std::string text(value);
  if (text.size() < 3) text.insert(0, 3 - text.size(), '0');
  text.insert(text.size() - 2, 1, '.');
  return std::strtod(text.c_str(), nullptr);
}

void write_reduction(std::string_view record, ReportWriter& report, double& dblTotal) {
  report.line("Z=", take(record, RecordLayout::kReductions, 4), "  ",
              "CRO=", take(record, RecordLayout::kRestarts, 4), "  ", record_time(record), "  ",
              record_date(record));
  std::size_t position = RecordLayout::kReductionFields;
  for (std::size_t i = 0; i < cTexto.size(); ++i) {
    std::string_view value = next_field(record, position);
    report.line(cTexto[i], right_aligned(formatted_value(value), kReductionValueWidth));
    if (i == 0) dblTotal += hundredths(value);
  }
  // Pairs of a tax code and its value, all on one line.
  std::string taxes;
  while (position < record.size()) {
    std::string_view code = next_field(record, position);
    std::string_view value = next_field(record, position);
    taxes += tax_code_text(code);
    taxes += " = ";
    taxes += formatted_value(value);
    taxes += " / ";
  }
  report.line(taxes);
  report.line(kRule);
}

void write_report(File& work, ReportWriter& report) {
  std::string first_line;
  work.read_line(first_line, kFirstLineLength);
  first_line.resize(std::min(first_line.find_first_of("\r\n"), first_line.size()));
  report.line(kTitle);
  report.line();
  report.line("MODELO: TORVI", take(first_line, 1, 4),
              "  NUMERO DE SERIE: ", take(first_line, 5, 10));
  report.line("VERSAO DE FABRICA: ", take(first_line, 15, 1), ".", take(first_line, 16, 1));

  char letter;
  std::string record;
  bool first = true;
  for (RecordScanner scan(work); scan.next(letter, record);) {
    if (letter != kIntervention) continue;
    if (first) {
      report.line();
      report.line(kInterventionsHeading);
      first = false;
    }
    report.line("CRO=", take(record, RecordLayout::kRestarts, 4), "  ", record_time(record), "  ",
                record_date(record));
  }

  report.line();
  report.line(kUsersHeading);
  for (RecordScanner scan(work); scan.next(letter, record);) {
    if (letter != kUser) continue;
    report.line("CGC:", take(record, RecordLayout::kCompanyTaxNumber, 24));
    report.line("IE:", take(record, RecordLayout::kStateRegistration, 24));
    report.line("Z=", take(record, RecordLayout::kReductions, 4),
                "  CRO=", take(record, RecordLayout::kRestarts, 4), "  ", record_date(record), "  ",
                record_time(record));
    break;
  }

  report.line();
  report.line(kReductionsHeading);
  double dblTotal = 0;
  for (RecordScanner scan(work); scan.next(letter, record);) {
    if (letter == kReduction) write_reduction(record, report, dblTotal);
  }

  // "%0.2f" of any double fits: at most 309 digits before the point.
  std::array<char, 400> total{};
  std::snprintf(total.data(), total.size(), "%0.2f", dblTotal);
  report.line("TOTAL NO PERIODO: ", right_aligned(formatted_value(total.data()), kTotalWidth));
  report.line(kRule);
}

}  // namespace

void command_08(Run& run) { command_08(run, kMaxFiscalMemoryBlocks); }

void command_08(Run& run, std::size_t max_blocks) {
  const std::string_view text = run.command_text();
  if (text.size() >= 2 && (text[text.size() - 2] == 'I' || text[text.size() - 2] == 'i')) {
    printed_reading(run);
    return;
  }
  run.cFlagRetorno = 0;
  Platform& pc = run.platform;

  // Without a work file nothing is asked of the printer; the status of an
  // earlier run must not stand for this one.
  std::unique_ptr<File> work = pc.open_file(kWorkFile, FileMode::kWrite);
  if (!work) {
    CRIAARQUIVOSTATUS(run, kStatusNotDone);
    return;
  }
  const bool downloaded = download(run, *work, max_blocks);
  const bool closed = work->close();
  work.reset();
  const bool complete = downloaded && closed;
  if (!complete) {
    // A work file that did not reach the disk whole is a failed download.
    if (downloaded) CRIAARQUIVOSTATUS(run, kStatusNotDone);
    pc.remove_file(kWorkFile);
  }

  // After a complete download the status is that of its last, accepted,
  // block: a report that cannot be made must not pass for one. After a
  // failed download the status of the failed exchange stands.
  std::unique_ptr<File> retorno = pc.open_file(return_file_name(run), FileMode::kWrite);
  if (!retorno) {
    if (complete) CRIAARQUIVOSTATUS(run, kStatusNotDone);
    return;  // the work file stays
  }
  work = pc.open_file(kWorkFile, FileMode::kReadBinary);
  if (!work) {
    if (complete) CRIAARQUIVOSTATUS(run, kStatusNotDone);
    return;  // Retorno.txt stays empty
  }
  ReportWriter report(*retorno);
  write_report(*work, report);
  const bool written = report.finish();
  // A report cut short by the disk must not pass for the whole memory.
  if (!retorno->close() || !written) CRIAARQUIVOSTATUS(run, kStatusNotDone);
  work->close();
  pc.remove_file(kWorkFile);
}

}  // namespace tamiro
