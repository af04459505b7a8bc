// The fiscal day: its start, the Z reduction and the questions about the
// last reduction.
//
// The day's state lives in TAMIRO.INI, section [TORVI]: INICIODIA ("1" once
// the printer has accepted the start of day, "0" after a reduction),
// TOTSUPR (the day's supplies) and DATARED (the printer's date of the last
// reduction). The profile writer only replaces keys already in the file.
//
// INICIODIATORVI runs at start-up, before the command file is read and
// before the COM-port driver is open; it writes no status of its own.
//
// command_05, the Z reduction, first gathers the day's registers into
// DadTemp.txx (current directory) through eight register queries; only
// when that record is complete does it ask the printer for the reduction,
// and only when the printer accepted it does DadTemp.txx replace DadRedu.txx
// (one rename: there is always a record of the last reduction). When the
// record cannot be gathered nothing is sent and the status is "006000001".
//
// command_62 answers questions about the last reduction from DadRedu.txx;
// its sub-command 55 gives the whole record in the application's layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "front/run.h"

namespace tamiro {

// Settles the outcome an earlier run on the line left pending
// (printer/sent_frames.h) by asking the printer; runs at start-up before
// the start of day.
void settle_pending_outcome(Run& run);
// A Z whose outcome is not known yet is pending.
bool reduction_pending(Run& run);
// The start of day is not sent this run: a Z whose outcome is not known
// is pending (sent on a day the printer closed, a start of day would open
// the next one, and the Z would then look not made), or a start of day's
// is and the printer left this run's question unanswered (it would leave
// the start of day unanswered too).
bool start_of_day_waits(Run& run);
void INICIODIATORVI(Run& run);
void command_05(Run& run);
void command_62(Run& run);

// The reduction record: DadTemp.txx while it is gathered, DadRedu.txx after.
inline constexpr std::string_view kReductionWorkFile = "DadTemp.txx";
inline constexpr std::string_view kReductionFile = "DadRedu.txx";
inline constexpr std::size_t kReductionRecordLength = 614;
// The answer of 62|55|.
inline constexpr std::size_t kReductionAnswerLength = 616;

// The printer texts of the day's two ends.
inline constexpr std::string_view kStartOfDayText = "121             ";
inline constexpr std::string_view kReductionText = "221             ";
// The status reply, whose position 10 is "3" while the printer's day is open.
inline constexpr std::string_view kDayStatusText = "25";

// Said on the console when a supply's answer was not read and the profile
// does not hold it (code page 850): the amount goes between the two.
inline constexpr std::string_view kSupplyNotKnownMessage = "Suprimento de ";
inline constexpr std::string_view kSupplyNotKnownTail =
    " sem resposta da impressora: [TORVI] TOTSUPR pode n\xC6o inclu\xA1-lo; confira a leitura X\n";

}  // namespace tamiro
