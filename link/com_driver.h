// The COM-port driver: opened by the dispatcher before the handler and
// closed at its single way out. It installs SERIALCOMM_INT, which takes the
// bytes that arrive while interrupts are enabled into the ring BUFIN.
#pragma once

#include <cstdint>

#include "front/run.h"

namespace tamiro {

void INIT_COM(Run& run);
void GETCOMDEFAULTS(Run& run);
void GETCOMADDRESS(Run& run);
void OPEN_COM(Run& run);
void CLOSE_COM(Run& run);
void RTS(Run& run, std::uint16_t c);
void OUT2(Run& run, std::uint16_t c);
// The receive interrupt routine; `context` is the Run.
void SERIALCOMM_INT(void* context);

}  // namespace tamiro
