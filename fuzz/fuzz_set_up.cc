// The printer's set-up file (torvi-emu config load) on fuzzed text: the
// reader must stay in bounds, and whatever it takes must come back the
// same through the writer (config show): the text written for it is taken
// again, and gives the same set-up and the same text, so show -> load ->
// show is one file for every name the reader lets in.
#include <cstddef>
#include <cstdint>
#include <string>

#include "emulator/fiscal_state.h"
#include "emulator/set_up.h"
#include "fuzz/support/fuzz_support.h"

using namespace tamiro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const emulator::Config factory = emulator::factory_config();
  emulator::SetUpProblem problem;
  auto loaded = emulator::parse_set_up(text, factory, problem);
  if (!loaded) return 0;
  const std::string shown = emulator::set_up_text(*loaded);
  auto again = emulator::parse_set_up(shown, factory, problem);
  if (!again) fuzz::finding("config show wrote a set-up that config load refuses");
  if (emulator::set_up_text(*again) != shown) {
    fuzz::finding("config show -> load -> show changed the set-up");
  }
  return 0;
}
