// Facts about the running process that the run's trace names: its process
// id and its working directory.
#pragma once

#include <string>

namespace tamiro {

int current_process_id();
// The working directory as an absolute path ("" when it cannot be had).
std::string working_directory();

}  // namespace tamiro
