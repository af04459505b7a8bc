// The command-file reader: the input is TamiRO.cmd as it stands. The
// printer accepts every frame (an error-free reply) up to the cap, so the
// text reaches its handler and the handler's exchanges.
#include <cstddef>
#include <cstdint>

#include "front/command_file.h"
#include "front/run.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/sim/simulated_pc.h"

using namespace tamiro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& dir = fuzz::fresh_directory();
  fuzz::write_file(dir, "TAMIRO.INI", fuzz::kProfile);
  fuzz::write_file(dir, "TamiRO.cmd", std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<std::string> replies(fuzz::kMaxExchanges, fuzz::wrap_reply("00"));
  fuzz::FuzzPrinter printer(std::move(replies));
  SimulatedPc pc(dir);
  pc.attach(0, printer);
  {
    Run run(pc);
    const std::string name = "TamiRO.cmd";
    std::copy(name.begin(), name.end(), run.CARQCOMANDO.begin());
    INTERPRETADOR(run);
  }
  pc.detach(0);
  return 0;
}
