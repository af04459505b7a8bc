/*
 * Asks the system afresh at each call and keeps no state.
 */
#include "platform/host/host_process.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace tamiro {

int current_process_id() { return static_cast<int>(::getpid()); }

std::string working_directory() {
  // Given ec, current_path reports a failure here instead of throwing.
  std::error_code ec;
  std::filesystem::path path = std::filesystem::current_path(ec);
  return ec ? std::string() : path.string();
}

}  // namespace tamiro
