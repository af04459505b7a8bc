// The profile's three routines on a fuzzed TAMIRO.INI: chunk 0 is the file,
// chunks 1-3 the section, the key and the value to write. The start-up
// reader, the profile reader (both letter-case forms) and the start-up's
// own reading (the machine choice) must stay in bounds; the writer must
// leave the file unchanged whenever it does not report a replacement, and
// must never add a line.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "front/profile.h"
#include "front/run.h"
#include "front/startup.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/sim/simulated_pc.h"

using namespace tamiro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> parts = fuzz::chunks(data, size);
  parts.resize(std::max<std::size_t>(parts.size(), 4));
  const std::string& content = parts[0];
  const std::string& section = parts[1];
  const std::string& key = parts[2];
  const std::string& value = parts[3];
  const auto& dir = fuzz::fresh_directory();
  fuzz::write_file(dir, "TAMIRO.INI", content);

  SimulatedPc pc(dir);
  Run run(pc);
  LEARQUIVOINI(run, "TAMIRO.INI", section, key);
  LEARQUIVOINI(run, "TamiRO.INI", "Config", "ModoEscrita");
  std::string out;
  GETPRIVATEPROFILESTRING(run, section, key, "dflt", out, "TAMIRO.INI", 81);
  if (out.size() > 80) fuzz::finding("the profile reader overran its buffer");
  read_profile_value_keeping_case(run, section, key, "", out, "TAMIRO.INI");
  choose_machine(run);
  read_day_started_flag(run);

  const std::int16_t result = WRITEPRIVATEPROFILESTRING(run, section, key, value, "TAMIRO.INI");
  const std::string after = fuzz::read_file(dir / "TAMIRO.INI");
  if (result != 1 && after != content) fuzz::finding("a refused write changed the profile");
  if (result == 1) {
    auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    // The key's line may gain a line end when it was the last one.
    if (lines(after) > lines(content) + 1) fuzz::finding("the writer added lines");
  }
  return 0;
}
