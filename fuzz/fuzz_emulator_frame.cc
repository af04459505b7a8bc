// The emulator's frame handler: each chunk is the text of one frame, taken
// by a printer fresh from the factory (its memory in a database in the
// input's directory). Its answer must be a whole reply or a NAK.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "emulator/line.h"
#include "emulator/torvi_printer.h"
#include "fuzz/support/fuzz_support.h"
#include "wire/protocol.h"

using namespace tamiro;

namespace {
constexpr std::size_t kMaxFrames = 32;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> texts = fuzz::chunks(data, size);
  if (texts.size() > kMaxFrames) texts.resize(kMaxFrames);
  const auto& dir = fuzz::fresh_directory();
  emulator::PrinterOptions options;
  options.database = dir / "torvi-emu.db";
  options.paper = dir / "torvi-paper.txt";
  options.clock = [] { return std::time_t{1710496800}; };
  std::string problem;
  std::unique_ptr<emulator::TorviPrinter> printer = emulator::TorviPrinter::open(options, problem);
  if (!printer) fuzz::finding("the emulator did not open its database");
  int id = 0;
  for (const std::string& text : texts) {
    emulator::ReceivedFrame frame;
    frame.id = std::to_string(1000 + id++ % 9000);
    frame.text = text.substr(0, protocol::kMaxCommandText);
    frame.size = frame.text.size() + 8;
    emulator::Answer answer = (text.size() & 1) != 0 && text.size() > protocol::kMaxCommandText
                                  ? printer->on_bad_frame(frame)
                                  : printer->on_frame(frame);
    if (answer.bytes.empty()) continue;
    const auto first = static_cast<std::uint8_t>(answer.bytes[0]);
    if (first == protocol::kNak) continue;
    if ((first != protocol::kDc4 && first != protocol::kStx) || answer.bytes.size() < 5 ||
        static_cast<std::uint8_t>(answer.bytes[answer.bytes.size() - 3]) != protocol::kEtx) {
      fuzz::finding("the emulator's answer is neither a reply nor a NAK");
    }
  }
  return 0;
}
