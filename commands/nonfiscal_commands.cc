#include "commands/nonfiscal_commands.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "front/command_file.h"
#include "front/console_report.h"
#include "front/exchange.h"
#include "front/exchange_files.h"
#include "front/profile.h"
#include "printer/sent_frames.h"
#include "registers/register_queries.h"
#include "util/text.h"
#include "wire/reply_layouts.h"

namespace tamiro {
namespace {

constexpr std::string_view kProfileFile = "TAMIRO.INI";
// cSuprimento and cSuprimentoIni: 14 characters and the terminator.
constexpr std::size_t kSupplyBuffer = kSupplyTotalDigits + 1;
constexpr std::uint64_t kLargestSupplyTotal = 99'999'999'999'999ULL;

// A text read as a decimal number; no digit, or a negative number, is 0.
std::uint64_t unsigned_value(std::string_view text) {
  long long value = text_to_number(text);
  return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

// Prints the text of the command from position 3 up to the next "|" in
// lines of `code` and at most 42 characters, each blank-filled to 45. With
// `stop_when_refused` a line that is not accepted ends the text; otherwise
// the next line goes out whatever the printer answered. A frame that does
// not go out always ends it.
void print_lines(Run& run, std::string_view code, bool stop_when_refused) {
  std::string_view text = run.command_text();
  std::size_t p = 3;
  while (p < text.size() && text[p] != '|') {
    std::string cLinha(code);
    while (p < text.size() && text[p] != '|' && cLinha.size() < kFreeTextLineWidth) {
      cLinha += text[p];
      ++p;
    }
    cLinha.resize(kFreeTextLineWidth, ' ');
    run.cComando = cLinha;
    MONTAPROTOCOLOTORVI(run, run.cComando);
    if (run.exchange.IRETORNO != 1) return;
    LERETORNOIMPRESSORATORVI(run, kCheckedRead);
    if (stop_when_refused && !run.accepted()) return;
  }
}

}  // namespace

std::string add_to_supply_total(std::string_view stored_total, std::string_view amount) {
  std::uint64_t total = unsigned_value(stored_total);
  std::uint64_t added = unsigned_value(amount);
  // Each is below 2^63, so the sum cannot wrap in 64 bits; the bound keeps
  // it to the 14 digits that are stored.
  std::uint64_t sum = std::min(total + added, kLargestSupplyTotal);
  char digits[32];
  std::snprintf(digits, sizeof digits, "%014llu", static_cast<unsigned long long>(sum));
  return digits;
}

void command_06(Run& run) {
  run.cComando = "241";
  run.cComando.append(13, ' ');
}

// Free text, opened with "240": every line goes out, whatever the printer
// answered to the one before.
void command_20(Run& run) {
  run.cFlagRetorno = 0;
  run.cComando = "240";
  run.cComando.append(13, ' ');
  MONTAPROTOCOLOTORVI(run, run.cComando);
  if (run.exchange.IRETORNO != 1) return;
  LERETORNOIMPRESSORATORVI(run, kCheckedRead);
  print_lines(run, "2A0", false);
}

// "2C", and when the printer refused it (ST2 exactly 1 after a read that
// did not time out) "160" and 168 blanks.
void command_21(Run& run) {
  run.cFlagRetorno = 0;
  run.cComando = "2C";
  MONTAPROTOCOLOTORVI(run, run.cComando);
  if (run.exchange.IRETORNO != 1) return;
  if (!LERETORNOIMPRESSORATORVI(run, kCheckedRead)) return;  // timed out
  if (run.ST2 != 1) return;
  run.cComando = "160";
  run.cComando.append(168, ' ');
  MONTAPROTOCOLOTORVI(run, run.cComando);
  if (run.exchange.IRETORNO == 1) LERETORNOIMPRESSORATORVI(run, kCheckedRead);
}

void command_22(Run& run) { run.cComando = "26"; }

// One state flag of the status reply: "255" when its position 14 is "0".
void command_23(Run& run) {
  namespace st = reply_layout::status;
  run.cFlagRetorno = 0;
  run.cComando = st::kText;
  if (!exchange(run, run.cComando, kCheckedRead)) return;
  write_answer(run, run.reply_at(st::kDrawerAt, st::kFlagWidth) == "0" ? "255" : "000");
}

// Non-fiscal entry: "SA" withdrawal (02), "SU" supply (03), any other kind
// as given. The printer gets the last 12 characters of the 14-character
// amount; an accepted supply adds the whole amount to [TORVI] TOTSUPR.
void command_25(Run& run) {
  run.cFlagRetorno = 0;
  std::string_view text = run.command_text();
  std::string_view kind = take(text, 3, 2);
  run.cComando = "29";
  if (kind == "SA") {
    run.cComando += "02";
  } else if (kind == "SU") {
    run.cComando += "03";
  } else {
    run.cComando += kind;
  }
  run.cComando += "01";
  run.cComando += take(text, 8, 12);
  run.cComando += '0';
  run.cComando.append(13, ' ');
  if (kind != "SU") {
    exchange(run, run.cComando, kCheckedRead);
    return;
  }

  // A missing profile leaves cSuprimentoIni empty and the writer changes
  // nothing; a missing key reads as "0" and is not stored either.
  std::string cSuprimentoIni;
  reread_profile(run, kProfileFile);
  const bool has_total = GETPRIVATEPROFILESTRING(run, "TORVI", "TOTSUPR", "0", cSuprimentoIni,
                                                 kProfileFile, kSupplyBuffer) == 1;
  std::string_view cSuprimento = take(text, 6, kSupplyBuffer - 1);
  const std::string total = add_to_supply_total(cSuprimentoIni, cSuprimento);
  // The total to be stored is noted with the line's frames before the
  // supply goes out: a run killed between the printer's taking it and the
  // profile's write leaves the next run to say so (registers/day_cycle.h).
  PendingOutcome pending;
  pending.kind = PendingOutcome::Kind::kSupply;
  pending.has_supplies = has_total;
  pending.supplies = total;
  pending.amount = std::string(cSuprimento);
  note_pending_outcome(run.exchange, pending);
  if (!exchange(run, run.cComando, kCheckedRead)) {
    // An answer lost is said by the next run unless the profile holds it.
    if (run.exchange.IRETORNO != 1 || run.exchange.reply_whole) {
      clear_pending_outcome(run.exchange, PendingOutcome::Kind::kSupply);
    }
    return;
  }

  // The printer has taken the supply: the status stays its answer, and a
  // total that could not be stored is said on the console.
  report_profile_write(run, "TORVI", "TOTSUPR", total,
                       WRITEPRIVATEPROFILESTRING(run, "TORVI", "TOTSUPR", total, kProfileFile));
  clear_pending_outcome(run.exchange, PendingOutcome::Kind::kSupply);
}

void command_66(Run& run) { run.cComando = "131"; }

// Free text without opening: a refused line ends the text.
void command_67(Run& run) {
  run.cFlagRetorno = 0;
  print_lines(run, "2B0", true);
}

}  // namespace tamiro
