// The fiscal day: its start, the Z reduction and the questions about the last reduction.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "front/run.h"

namespace tamiro {

void INICIODIATORVI(Run& run);
void command_05(Run& run);
void command_62(Run& run);

}  // namespace tamiro
