/*
 * Feeds fuzz input to a whole program run and plays the printer at the other end of the line.
 * Input is split into chunks, which a target may wrap as replies and hand to the printer. A run
 * then writes its command file, attaches that printer to a simulated PC and calls MAIN, with
 * frames answered in order as their last byte arrives.
 */
#include "fuzz/support/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "front/run.h"
#include "front/startup.h"
#include "platform/sim/simulated_pc.h"
#include "wire/protocol.h"

namespace tamiro::fuzz {

std::vector<std::string> chunks(const std::uint8_t* data, std::size_t size) {
  // Starting with one empty chunk keeps back() valid and the result non-empty; the bytes 41 FE FE
  // 42 give "A", "" and "B".
  std::vector<std::string> out(1);
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == kChunkSeparator) {
      out.emplace_back();
    } else {
      out.back().push_back(c);
    }
  }
  return out;
}

std::string wrap_reply(std::string_view body) {
  std::string reply;
  reply += static_cast<char>(protocol::kDc4);
  reply += static_cast<char>(protocol::kStx);
  reply += "000000";
  reply += body;
  reply += static_cast<char>(protocol::kEtx);
  // The check bytes are fixed, not computed from the body.
  reply += "\x01\x02";
  return reply;
}

void FuzzPrinter::attached(SerialLine& line) {
  line_ = &line;
  line.set_cts(true);
  line.set_dsr(true);
}

void FuzzPrinter::received(std::uint8_t byte) {
  if (line_ == nullptr) return;
  if (!in_frame_) {
    if (byte != protocol::kStx) return;
    in_frame_ = true;
    after_etx_ = -1;
    frame_bytes_ = 0;
  }
  ++frame_bytes_;
  if (after_etx_ < 0) {
    if (byte == protocol::kEtx) after_etx_ = 2;
    // An unterminated frame is dropped here, so a later STX can start a new one.
    if (frame_bytes_ > protocol::kMaxFrame + 8) in_frame_ = false;
    return;
  }
  // ETX sets the count to 2: the first check byte leaves 1 and returns, the second reaches 0 and
  // triggers the answer.
  if (--after_etx_ > 0) return;
  in_frame_ = false;
  const std::size_t n = static_cast<std::size_t>(frames_++);
  if (frames_ > kMaxExchanges || n >= replies_.size()) {
    line_->send(std::string(1, static_cast<char>(protocol::kNak)));
  } else if (!replies_[n].empty()) {
    // An empty reply sends nothing but still uses up its turn.
    line_->send(replies_[n]);
  }
}

const std::filesystem::path& fresh_directory() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tamiro-fuzz-XXXXXX").string();
    // mkdtemp fills in the X characters in place, so the pattern must be writable.
    if (::mkdtemp(pattern.data()) == nullptr) finding("no temporary directory");
    return std::filesystem::path(pattern);
  }();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::filesystem::remove_all(entry.path(), ec);
  }
  return dir;
}

void run_command(const std::filesystem::path& dir, std::string_view command,
                 SerialDevice& printer) {
  write_file(dir, "TamiRO.cmd", "\x1b\xfb" + std::string(command) + "\x1b");
  SimulatedPc pc(dir);
  pc.attach(0, printer);
  {
    // The inner block destroys the run before the printer is detached.
    Run run(pc);
    MAIN(run, {});
  }
  pc.detach(0);
}

void write_file(const std::filesystem::path& dir, std::string_view name, std::string_view content) {
  std::ofstream out(dir / std::string(name), std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void finding(const char* what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what);
  std::abort();
}

}  // namespace tamiro::fuzz
