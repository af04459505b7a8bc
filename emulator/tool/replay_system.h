// What torvi-emu replay takes from the system it is built for, one body per
// system: posix/replay_system_posix.cc (Linux) and win32/replay_system_win32.cc
// (Windows, where "replay" is not offered: these only say so).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "emulator/tool/emu_system.h"  // stop_requested

namespace tamiro::emulator {

// A new folder of its own under `parent` (the system's temporary folder
// when empty), named "torvi-replay-XXXXXX"; empty with `problem` on failure.
std::filesystem::path make_scratch_folder(const std::filesystem::path& parent,
                                          std::string& problem);

struct ChildResult {
  int exit_status = -1;  // -1: it did not exit by itself
  bool stopped = false;  // the stop came: it was ended
  bool timed_out = false;
  std::string problem;  // it could not be started
};

// Runs `program` (no arguments) in `folder` with `environment` added to
// ours, its standard input /dev/null and its output and errors into the
// file `output`, with SIGINT and SIGTERM as a program usually has them;
// waits for it, ending it (SIGTERM, then SIGKILL) when `stop_fd` becomes
// readable or after `timeout_ms`.
ChildResult run_child(const std::string& program, const std::filesystem::path& folder,
                      const std::vector<std::pair<std::string, std::string>>& environment,
                      const std::filesystem::path& output, int stop_fd, std::uint64_t timeout_ms);

}  // namespace tamiro::emulator
