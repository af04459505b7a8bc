// The dispatcher: from the command number to its handler, and the common
// tail that sends what the handler left in cComando.
//
// FORMATATXTORVI runs once per run with the command text in BUFRX. It opens
// the link, runs the handler of the number in the text's first two (or
// three) characters, sends cComando and reads the reply when the handler
// left cFlagRetorno at 1, and closes the link on its single way out. A
// number without a handler sends a frame with an empty text.
#pragma once

#include <cstdint>

#include "front/run.h"

namespace tamiro {

// A handler of one command number. On entry cComando is empty, cFlagRetorno
// is 1, the link is open and BUFRX holds the command text.
using CommandHandler = void (*)(Run& run);

// Command numbers run from 0 to kLastCommand.
inline constexpr int kLastCommand = 73;

// The handler of a command number, nullptr for numbers without one.
CommandHandler handler_for(int number);

void FORMATATXTORVI(Run& run);

// The commands the dispatcher answers by itself, with no printer exchange.
void answer_not_carried_out(Run& run);  // 1, 7, 73: "006000001"
void answer_unsupported(Run& run);      // 39, 60, 61, 63, 64, 65, 70, 71: "006004001"

}  // namespace tamiro
