// Settings commands: authentication, daylight-saving time, cheques, currency names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "front/run.h"

namespace tamiro {

void command_16(Run& run);
void command_18(Run& run);
void command_57(Run& run);
void command_58(Run& run);
void command_59(Run& run);
void HORARIOVERAOTORVI(Run& run);

}  // namespace tamiro
