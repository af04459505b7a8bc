#include "commands/settings_commands.h"

#include <algorithm>

#include "front/command_file.h"
#include "front/console_report.h"
#include "front/exchange.h"
#include "front/exchange_files.h"
#include "front/profile.h"
#include "util/text.h"
#include "wire/reply_layouts.h"

namespace tamiro {
namespace {

constexpr std::string_view kProfileFile = "TAMIRO.INI";
// cCoordenadas: 45 characters and the terminator.
constexpr std::size_t kCoordinatesBuffer = 46;
// The work buffers of the currency names: 120 characters and the terminator.
constexpr std::size_t kCurrencyNameBuffer = 121;
constexpr int kCoordinates = 14;

// `text` cut to `width` characters or blank-filled to them on the right.
std::string fit_left(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// The field of the command text from `pos` up to the next "|" or the end.
std::string field_from(std::string_view text, std::size_t pos) {
  std::string field;
  if (pos < text.size()) RETORNASTRING(text, static_cast<std::int16_t>(pos), '|', field);
  return field;
}

// Stores a currency name and answers whether the profile took it. The
// name is stored only while the run holds the printer's port, as every
// other profile write is: runs that hold the port one after another never
// write the profile at once. When the port could not be had (another run
// kept it past the wait), nothing is stored and the status says the
// printer did not answer.
void store_currency_name(Run& run, std::string_view key, std::size_t length) {
  run.cFlagRetorno = 0;
  if (!port_ready(run)) return;
  std::string_view name = take(run.command_text(), 3, length);
  std::int16_t result = WRITEPRIVATEPROFILESTRING(run, "CHEQUE", key, name, kProfileFile);
  // Not stored (the key missing from [CHEQUE], the name refused, the
  // profile not writable): the console says which key and why.
  report_profile_write(run, "CHEQUE", key, name, result);
  CRIAARQUIVOSTATUS(run, result == 1 ? kStatusDone : kStatusNotDone);
}

}  // namespace

std::string cheque_coordinate(std::string_view coordinates, int k) {
  std::string_view slot = take(coordinates, static_cast<std::size_t>(3 * (k - 1)), 2);
  std::string digits;
  for (char c : slot) {
    if (c >= '0' && c <= '9') digits += c;
  }
  digits.insert(0, 2 - digits.size(), '0');
  return digits;
}

std::string build_cheque_text(std::string_view text, std::string_view coordinates,
                              std::string_view singular, std::string_view plural) {
  auto c = [&](int k) { return cheque_coordinate(coordinates, k); };
  std::string cheque = "36";
  for (int k : {1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 7, 8, 3}) cheque += c(k);
  // C13 plus 3 keeps its two digits when C13 is 97 or more: it stops at 99.
  std::string c13 = c(13);
  int below = std::min((c13[0] - '0') * 10 + (c13[1] - '0') + 3, 99);
  cheque += static_cast<char>('0' + below / 10);
  cheque += static_cast<char>('0' + below % 10);
  cheque += take(text, 10, 11);
  cheque += take(text, 22, 45);
  cheque.append(25, ' ');
  cheque += take(text, 68, 20);
  cheque += take(text, 96, 2);
  cheque += take(text, 99, 2);
  // The year: a field of two characters whole, a longer one ("1999") by its
  // third and fourth characters; the closing text follows the year field.
  std::string year = field_from(text, 102);
  bool two_digit_year = year.size() == 2;
  cheque += two_digit_year ? std::string_view(year) : take(year, 2, 2);
  cheque += fit_left(field_from(text, two_digit_year ? 105 : 107), 70);
  cheque += fit_left(singular.empty() ? std::string_view("Real") : singular, 15);
  cheque += fit_left(plural.empty() ? std::string_view("Reais") : plural, 17);
  cheque += '0';
  cheque += c(kCoordinates);
  return cheque;
}

int HORARIOVERAOTORVI(Run& run) {
  namespace cfg = reply_layout::configuration;
  MONTAPROTOCOLOTORVI(run, cfg::kText);
  if (run.exchange.IRETORNO != 1) return 0;
  if (!LERETORNOIMPRESSORATORVI(run, kPlainRead)) return 0;  // timed out
  const std::string_view mark = run.reply_at(cfg::kDaylightSavingAt, 1);
  return run.ACK == 6 && mark.size() == 1 && mark[0] == cfg::kDaylightSavingOn ? 1 : 0;
}

void command_16(Run& run) {
  run.cComando = "30";
  run.cComando.append(80, ' ');
}

// Switches daylight-saving time to the other state than the printer reports.
void command_18(Run& run) {
  run.cFlagRetorno = 0;
  run.cComando = HORARIOVERAOTORVI(run) == 1 ? "080" : "081";
  MONTAPROTOCOLOTORVI(run, run.cComando);
  if (run.exchange.IRETORNO == 1) LERETORNOIMPRESSORATORVI(run, kCheckedRead);
}

void command_57(Run& run) {
  run.cFlagRetorno = 0;
  CRIAARQUIVOSTATUS(run, kStatusNotDone);
  std::string_view text = run.command_text();

  // Without a profile there is no layout either.
  std::string cCoordenadas = "0";
  GETPRIVATEPROFILESTRING(run, "FORMATO", take(text, 3, 3), "0", cCoordenadas, kProfileFile,
                          kCoordinatesBuffer);
  if (cCoordenadas == "0") return;

  std::string singular;
  std::string plural;
  GETPRIVATEPROFILESTRING(run, "CHEQUE", "MOEDASING", "", singular, kProfileFile,
                          kCurrencyNameBuffer);
  GETPRIVATEPROFILESTRING(run, "CHEQUE", "MOEDAPLU", "", plural, kProfileFile, kCurrencyNameBuffer);

  run.cComando = build_cheque_text(text, cCoordenadas, singular, plural);
  MONTAPROTOCOLOTORVI(run, run.cComando);
  if (run.exchange.IRETORNO != 1) return;
  LERETORNOIMPRESSORATORVI(run, kCheckedRead);
  if (run.accepted()) CRIAARQUIVOSTATUS(run, kStatusDone);
}

void command_58(Run& run) { store_currency_name(run, "MOEDASING", 19); }

void command_59(Run& run) { store_currency_name(run, "MOEDAPLU", 22); }

}  // namespace tamiro
