// The report writers on fuzzed printer data: the first byte chooses the
// command (the fiscal memory download 08, the X reading to file 69, or the
// register queries 26, 27, 29, 30, 35 and 62); every chunk after it is the
// body of one reply (two error digits and data, or data alone for "2E" and
// "2F"), put into a reply frame. So LMFISCAL.TXT, the "2F" and "2E" fields
// and the register replies are all fuzzed.
#include <cstddef>
#include <cstdint>

#include "fuzz/support/fuzz_support.h"

using namespace tamiro;

namespace {
const char* const kCommands[] = {"08|", "69|",    "26|",    "27|",    "29|01|",
                                 "30|", "35|21|", "35|05|", "62|55|", "05|"};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::vector<std::string> parts = fuzz::chunks(data + 1, size - 1);
  const char* command = kCommands[data[0] % (sizeof kCommands / sizeof kCommands[0])];
  std::vector<std::string> replies;
  for (const std::string& body : parts) replies.push_back(fuzz::wrap_reply(body));
  const auto& dir = fuzz::fresh_directory();
  fuzz::write_file(dir, "TAMIRO.INI", fuzz::kProfile);
  fuzz::FuzzPrinter printer(std::move(replies));
  fuzz::run_command(dir, command, printer);
  if (std::filesystem::exists(dir / "LMFISCAL.TXT")) fuzz::finding("LMFISCAL.TXT left behind");
  return 0;
}
