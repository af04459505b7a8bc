// The fiscal memory reading: printed by the printer, or downloaded into a report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "front/run.h"

namespace tamiro {

void command_08(Run& run);

}  // namespace tamiro
