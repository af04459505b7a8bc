// A whole run in process: the first chunk is the command text (framed into
// TamiRO.cmd as the application writes it), every further chunk the raw
// bytes the printer answers one frame with. The profile is the standard
// one; an input whose first byte is odd starts the day first.
#include <cstddef>
#include <cstdint>

#include "fuzz/support/fuzz_support.h"

using namespace tamiro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> parts = fuzz::chunks(data, size);
  const std::string command = parts.front();
  parts.erase(parts.begin());
  const auto& dir = fuzz::fresh_directory();
  std::string profile(fuzz::kProfile);
  if (size > 0 && (data[0] & 1) != 0)
    profile.replace(profile.find("INICIODIA=1"), 11, "INICIODIA=0");
  fuzz::write_file(dir, "TAMIRO.INI", profile);

  fuzz::FuzzPrinter printer(std::move(parts));
  fuzz::run_command(dir, command, printer);
  // The profile is never cut: the writer replaces it whole.
  const std::string after = fuzz::read_file(dir / "TAMIRO.INI");
  if (after.find("[CONFIG]\r\n") != 0 || after.find("[FORMATO]\r\n001=") == std::string::npos) {
    fuzz::finding("the profile lost its sections");
  }
  return 0;
}
