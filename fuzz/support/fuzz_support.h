// Shared pieces of the fuzz targets: the input cut into chunks, a far end
// that answers each frame with the next chunk, and a fresh directory for
// each input.
//
// Every target is deterministic: the simulated PC's virtual clock, files
// only in a temporary directory of the process (emptied before each input),
// and a cap on the exchanges of one input (kMaxExchanges), after which the
// far end answers NAK so that every handler stops at once. (The program's
// own bounds stay as they are: a download of 08 that the printer keeps
// going lasts up to 100,000 blocks, some 39 minutes at line speed.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/serial_device.h"

namespace tamiro::fuzz {

// The byte between two chunks of an input.
inline constexpr char kChunkSeparator = '\xFE';
// The most frames one input gets answered; later frames get NAK.
inline constexpr int kMaxExchanges = 64;

// The input cut at every kChunkSeparator (an empty input is one empty chunk).
std::vector<std::string> chunks(const std::uint8_t* data, std::size_t size);

// The printer's reply around `body` (two error digits and the data, or
// data alone): DC4, STX, the six header bytes, body, ETX, two check bytes.
std::string wrap_reply(std::string_view body);

// A far end that answers the n-th complete frame (STX ... ETX and two more
// bytes) with replies[n] as it stands, then NAK once the replies run out or
// kMaxExchanges frames have come.
class FuzzPrinter final : public SerialDevice {
 public:
  explicit FuzzPrinter(std::vector<std::string> replies) : replies_(std::move(replies)) {}

  void attached(SerialLine& line) override;
  void received(std::uint8_t byte) override;
  int frames() const { return frames_; }

 private:
  std::vector<std::string> replies_;
  SerialLine* line_ = nullptr;
  bool in_frame_ = false;
  int after_etx_ = -1;  // check bytes still to come, -1 before ETX
  std::size_t frame_bytes_ = 0;
  int frames_ = 0;
};

// The process's working directory for inputs, emptied on each call.
const std::filesystem::path& fresh_directory();

// Writes `content` to `name` in `dir`.
void write_file(const std::filesystem::path& dir, std::string_view name, std::string_view content);
std::string read_file(const std::filesystem::path& path);

// One run of the program in `dir` as the application starts it: `command`
// framed into TamiRO.cmd, then MAIN on a simulated PC whose COM1 is
// `printer` (the profile in `dir` says which port the run uses).
void run_command(const std::filesystem::path& dir, std::string_view command, SerialDevice& printer);

// Stops the process (a finding) with a message on standard error.
[[noreturn]] void finding(const char* what);

// A profile with every key the program reads or writes.
inline constexpr std::string_view kProfile =
    "[CONFIG]\r\nNUMPORTA=0\r\nPATH=DEFAULT\r\nModoEscrita=1\r\n"
    "[TORVI]\r\nINICIODIA=1\r\nTOTSUPR=00000000000000\r\nDATARED=000000\r\n"
    "[CHEQUE]\r\nMOEDASING=Real\r\nMOEDAPLU=Reais\r\n[FORMATO]\r\n001=01,02,03,04,05,06,07,08\r\n";

}  // namespace tamiro::fuzz
