// A whole run in process against the built-in printer emulator: the input
// is the command text of one run, or several runs' texts separated by
// chunk separators, on a printer fresh from the factory. The emulator
// answers what it understands; the run must end and leave whole files.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "emulator/builtin_emulator.h"
#include "fuzz/support/fuzz_support.h"

using namespace tamiro;

namespace {
constexpr std::size_t kMaxRuns = 4;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> commands = fuzz::chunks(data, size);
  if (commands.size() > kMaxRuns) commands.resize(kMaxRuns);
  const auto& dir = fuzz::fresh_directory();
  std::string profile(fuzz::kProfile);
  profile.replace(profile.find("INICIODIA=1"), 11, "INICIODIA=0");
  fuzz::write_file(dir, "TAMIRO.INI", profile);

  emulator::PrinterOptions options;
  options.database = dir / "torvi-emu.db";
  options.paper = dir / "torvi-paper.txt";
  options.clock = [] { return std::time_t{1710496800}; };
  for (const std::string& command : commands) {
    std::string problem;
    std::unique_ptr<SerialDevice> printer = emulator::make_builtin_printer(options, problem);
    if (!printer) fuzz::finding("the built-in emulator did not start");
    fuzz::run_command(dir, command, *printer);
  }
  return 0;
}
