// The dispatcher: from the command number to its handler, and the common
// tail that sends what the handler left in cComando.
#pragma once

#include <cstdint>

#include "front/run.h"

namespace tamiro {

// A handler of one command number. On entry cComando is empty, cFlagRetorno
// is 1, the link is open and BUFRX holds the command text.
using CommandHandler = void (*)(Run& run);

// The handler of a command number, nullptr for numbers without one.
CommandHandler handler_for(int number);

void FORMATATXTORVI(Run& run);

}  // namespace tamiro
