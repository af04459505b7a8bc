// Start-up: the command line, the three configuration keys, CPATH, the start
// of the fiscal day, then the command file.
#pragma once

#include <span>
#include <string_view>

#include "front/run.h"

namespace tamiro {

// `arguments` excludes the program name. Returns the exit status.
int MAIN(Run& run, std::span<const std::string_view> arguments);

}  // namespace tamiro
