// torvi-emu replay's system parts on Windows (emulator/tool/replay_system.h):
// "replay" is not offered there, so these only say so.
#include "emulator/tool/replay_system.h"

namespace tamiro::emulator {

std::filesystem::path make_scratch_folder(const std::filesystem::path&, std::string& problem) {
  problem = "replay --run is not offered on Windows";
  return {};
}

ChildResult run_child(const std::string&, const std::filesystem::path&,
                      const std::vector<std::pair<std::string, std::string>>&,
                      const std::filesystem::path&, int, std::uint64_t) {
  ChildResult result;
  result.problem = "replay --run is not offered on Windows";
  return result;
}

}  // namespace tamiro::emulator
