// Non-fiscal operations and printed text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "front/run.h"

namespace tamiro {

void command_06(Run& run);
void command_20(Run& run);
void command_21(Run& run);
void command_22(Run& run);
void command_23(Run& run);
void command_25(Run& run);
void command_66(Run& run);
void command_67(Run& run);

}  // namespace tamiro
