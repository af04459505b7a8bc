// Status and information requests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "front/run.h"

namespace tamiro {

void command_19(Run& run);
void command_29(Run& run);
void command_35(Run& run);

}  // namespace tamiro
