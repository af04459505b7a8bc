// Register queries: the printer's registers in the application's layouts.
//
// Each query sends one or a few printer texts (through MONTAPROTOCOLOTORVI
// and LERETORNOIMPRESSORATORVI), takes what it needs from the replies, fits
// it to the width the application expects, writes the answer to Retorno.txt
// and returns 1; it returns 0 when it gave up, leaving Retorno.txt as it was.
// None of them writes Status.txt when it succeeds: the status is the one the
// reply reader wrote for its last exchange. When it gives up:
//   - a frame that did not go out or a reply not accepted: the status the
//     sender or the reader wrote stands;
//   - a reply with fewer fields or characters than the query reads, a work
//     file or Retorno.txt that cannot be written, a rename that fails: the
//     status is "006000001".
//
// The answers (lengths in characters, no line end):
//   TOTALIZADORESPARCIAISTORVI        438  partial totalizers ("2F")
//   CANCELAMENTOSTORVI                 14  cancellations ("34008")
//   ACRESCIMOSTORVI                    14  increases ("34004" + "34005")
//   DESCONTOSTORVI                     14  discounts ("34006" + "34007")
//   RETORNOALIQUOTASTORVI              66  count and 16 tax rates ("2E")
//   CONTADORESNAOSUJEITOSTORVI         36  nine non-fiscal counters ("2F")
//   NUMEROCUPOMTORVI                  >=6  coupon number ("34077")
//   DATAMOVIMENTOTORVI                  6  movement date ("25")
//   TOTALIZADORESNAOFISCAISTORVI      171  nine non-fiscal names ("34080"-"34083")
//   VALORESTOTALIZADORESNAOFISCAISTO  160  eight non-fiscal values ("2F")
//   DESCRICAOFORMASPAGAMENTOTORVI     480  thirty payment-method names ("2E")
//
// The reply helpers below are shared with the information requests and the
// day cycle. Positions are those of the reply buffer (0 = the lead DC4);
// every helper stays inside the stored reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "front/run.h"

namespace tamiro {

std::int16_t TOTALIZADORESPARCIAISTORVI(Run& run);
std::int16_t CANCELAMENTOSTORVI(Run& run);
std::int16_t ACRESCIMOSTORVI(Run& run);
std::int16_t DESCONTOSTORVI(Run& run);
std::int16_t RETORNOALIQUOTASTORVI(Run& run);
std::int16_t CONTADORESNAOSUJEITOSTORVI(Run& run);
std::int16_t NUMEROCUPOMTORVI(Run& run);
std::int16_t DATAMOVIMENTOTORVI(Run& run);
std::int16_t TOTALIZADORESNAOFISCAISTORVI(Run& run);
std::int16_t VALORESTOTALIZADORESNAOFISCAISTO(Run& run);
std::int16_t DESCRICAOFORMASPAGAMENTOTORVI(Run& run);

// Commands 26, 27 and 30: one query each, its result ignored.
void command_26(Run& run);
void command_27(Run& run);
void command_30(Run& run);

// Lengths of the fixed answers.
inline constexpr std::size_t kPartialTotalizersLength = 438;
inline constexpr std::size_t kTaxRatesLength = 66;
inline constexpr std::size_t kNonFiscalCountersLength = 36;
inline constexpr std::size_t kNonFiscalNamesLength = 171;
inline constexpr std::size_t kNonFiscalValuesLength = 160;
inline constexpr std::size_t kPaymentNamesLength = 480;

// --- Reading replies ---------------------------------------------------------

// The value field of a register read ("34..."): the reply from position 10
// (reply_layout::register_read::kValueAt) to its end (empty when shorter).
std::string_view value_field(const Run& run);

// Exactly `length` characters from `position`, or nothing when the reply
// ends first.
std::optional<std::string_view> reply_span(const Run& run, std::size_t position,
                                           std::size_t length);

// Field k of the reply, fields separated by "\" and counted from `from`
// (field 0 begins there): the text after the k-th separator up to the next
// one or the end of the reply. Nothing when the reply has fewer than k
// separators after `from`.
std::optional<std::string_view> reply_field(const Run& run, std::size_t k, std::size_t from = 0);

// Exactly `length` characters right after the k-th "\" counted from
// position 0, read across later separators; nothing when the reply ends
// first.
std::optional<std::string_view> reply_after_separator(const Run& run, std::size_t k,
                                                      std::size_t length);

// `text` fitted to n digits: its last n characters, or "0"s in front.
std::string fitted(std::string_view text, std::size_t n);

// Gives up on a step: writes "006000001" to Status.txt. Always false, so a
// step can `return fail_not_done(run)`.
bool fail_not_done(Run& run);

// Writes `answer` to Retorno.txt; when it cannot be written, fails as
// above. True when written.
bool write_answer(Run& run, std::string_view answer);

// Writes `content` to the work file `work_file` (current directory) and
// renames it onto Retorno.txt, which is replaced in one step. When any step
// fails, fails as above (the work file may stay behind). True when done.
bool answer_through_work_file(Run& run, std::string_view work_file, std::string_view content);

}  // namespace tamiro
