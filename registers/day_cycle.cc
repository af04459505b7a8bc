#include "registers/day_cycle.h"

namespace tamiro {

void INICIODIATORVI(Run&) {}
void command_05(Run&) {}
void command_62(Run&) {}

}  // namespace tamiro
