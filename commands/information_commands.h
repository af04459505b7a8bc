// Status and information requests: commands 19, 29 and 35.
//
// Command 19 asks the printer for its status ("25") and writes a status
// triple of its own making: ACK 6, ST1 the sum of the flags below, ST2 0.
// Command 29 answers the register "34072" in 14 digits. Command 35, the
// information request, takes its sub-command from the command text
// (35|17|, 35|5|, 35|253|) and answers one of some thirty questions in
// Retorno.txt; sub-commands 32 and 33 are the tables of
// commands/payment_tables.h, several others call the register queries.
//
// Every handler sets cFlagRetorno to 0 and does its own exchanges, except an
// unknown sub-command of 35, which leaves the empty text for the common
// tail. A step whose frame does not go out, or whose reply is not accepted,
// stops there: Retorno.txt is not written and the sender's or the reader's
// status stands. A reply shorter than the step reads is a failed exchange
// too, with the status "006000001".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "front/run.h"

namespace tamiro {

void command_19(Run& run);
void command_29(Run& run);
void command_35(Run& run);

// ST1 flags of command 19.
inline constexpr int kStatusFlagPosition8Or12 = 16;  // status position 8 or 12 not "0"
inline constexpr int kStatusFlagPosition16 = 128;    // status position 16 is "1"
inline constexpr int kStatusFlagState = 2;           // state none of 1, 20, 40
inline constexpr int kStatusFlagField12 = 64;        // field 12 begins with "1"

}  // namespace tamiro
