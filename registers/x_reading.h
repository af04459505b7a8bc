// The X reading written as a text report into Retorno.txt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "front/run.h"

namespace tamiro {

void command_69(Run& run);

}  // namespace tamiro
