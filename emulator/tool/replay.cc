#include "emulator/tool/replay.h"

#include <fstream>
#include <sstream>
#include <utility>

#include "emulator/tool/pty_server.h"
#include "wire/protocol.h"
#include "wire/trace_line.h"

namespace tamiro::emulator {

namespace {

constexpr std::string_view kTamiro = "tamiro";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Where a reply's frame begins (its STX), npos when it has none.
std::size_t reply_start(std::string_view reply) {
  return reply.find(static_cast<char>(protocol::kStx));
}

// The byte of a frame that header position `i` (0-5) echoes: the id's
// four digits, then the command's first two characters; -1 where the
// frame has none.
int echoed_byte(std::string_view id, std::string_view text, std::size_t i) {
  if (i < 4) return i < id.size() ? static_cast<unsigned char>(id[i]) : -1;
  return i - 4 < text.size() ? static_cast<unsigned char>(text[i - 4]) : -1;
}

std::string in_quotes(std::string_view bytes) { return "\"" + trace_line::printable(bytes) + "\""; }

Answer refusal() { return Answer{std::string(1, static_cast<char>(protocol::kNak)), 0, 0, 0}; }

}  // namespace

std::string frame_text(std::string_view frame) {
  if (frame.size() < protocol::kFrameOverhead) return {};
  return std::string(frame.substr(5, frame.size() - protocol::kFrameOverhead));
}

std::vector<RecordedExchange> read_exchanges(std::string_view trace, std::string& problem) {
  problem.clear();
  std::vector<RecordedExchange> exchanges;
  bool pending = false;  // a frame went out; its reply comes next
  std::size_t number = 0;
  while (!trace.empty()) {
    const std::size_t end = trace.find('\n');
    std::string_view line = trace.substr(0, end);
    trace.remove_prefix(end == std::string_view::npos ? trace.size() : end + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view side, kind, text;
    if (!trace_line::read_event(line, side, kind, text) || side != kTamiro) continue;
    if ((kind != "send" && kind != "reply") || !trace_line::is_frame_text(text)) continue;
    std::string bytes;
    std::string_view outcome;
    if (!trace_line::read_frame(text, bytes, outcome)) {
      problem = "line " + std::to_string(number) + ": the " + std::string(kind) +
                " line's bytes do not agree with its count";
      return {};
    }
    if (kind == "send") {
      // Only a frame that went out whole was answered.
      if (outcome.substr(0, 4) != "sent") continue;
      exchanges.push_back({std::move(bytes), {}, number});
      pending = true;
    } else if (pending) {
      exchanges.back().reply = std::move(bytes);
      pending = false;
    }
  }
  return exchanges;
}

std::string echo_reply(std::string_view reply, std::string_view recorded,
                       const ReceivedFrame& now) {
  std::string answer(reply);
  const std::size_t stx = reply_start(answer);
  if (stx == std::string::npos) return answer;
  const std::size_t etx = answer.find(static_cast<char>(protocol::kEtx), stx + 1);
  const std::size_t frame_end = etx == std::string::npos ? answer.size() : etx + 1;
  const std::uint16_t sum_before =
      protocol::checksum(std::string_view(answer).substr(stx, frame_end - stx));

  const std::string_view old_id = recorded.size() >= 5 ? recorded.substr(1, 4) : std::string_view();
  const std::string old_text = frame_text(recorded);
  const std::size_t header_end = etx == std::string::npos ? answer.size() : etx;
  for (std::size_t i = 0; i < 6 && stx + 1 + i < header_end; ++i) {
    char& b = answer[stx + 1 + i];
    const int was = echoed_byte(old_id, old_text, i);
    const int becomes = echoed_byte(now.id, now.text, i);
    if (was >= 0 && becomes >= 0 && static_cast<unsigned char>(b) == was) {
      b = static_cast<char>(becomes);
    }
  }

  if (etx != std::string::npos && answer.size() >= etx + 3) {
    // The check bytes move by what the echo changed in the sum.
    const std::uint16_t sum_after =
        protocol::checksum(std::string_view(answer).substr(stx, frame_end - stx));
    const auto sent = static_cast<std::uint16_t>(static_cast<unsigned char>(answer[etx + 1]) << 8 |
                                                 static_cast<unsigned char>(answer[etx + 2]));
    const auto moved = static_cast<std::uint16_t>(sent + sum_after - sum_before);
    answer[etx + 1] = static_cast<char>(moved >> 8);
    answer[etx + 2] = static_cast<char>(moved & 0xFF);
  }
  return answer;
}

Answer Replay::answer(const ReceivedFrame& frame, bool good) {
  if (!good) {
    report_("a frame of " + std::to_string(frame.size) + " bytes with a bad sum: refused");
    return refusal();
  }
  if (next_ >= exchanges_.size()) {
    report_("frame " + in_quotes(frame.text) + " past the " + std::to_string(exchanges_.size()) +
            " exchanges recorded: refused");
    return refusal();
  }
  const RecordedExchange& recorded = exchanges_[next_++];
  const std::string text = frame_text(recorded.frame);
  if (text != frame.text) {
    ++differed_;
    report_("exchange " + std::to_string(next_) + " (line " + std::to_string(recorded.line) +
            "): the frame differs: recorded " + in_quotes(text) + ", now " + in_quotes(frame.text) +
            (on_mismatch_ == OnMismatch::kRefuse ? "; refused" : "; answered as recorded"));
    if (on_mismatch_ == OnMismatch::kRefuse) return refusal();
  }
  Answer reply;
  reply.bytes = echo_reply(recorded.reply, recorded.frame, frame);
  // The error number, for the log: the two digits after the header.
  const std::size_t stx = reply_start(reply.bytes);
  if (stx != std::string::npos && reply.bytes.size() > stx + 8 && is_digit(reply.bytes[stx + 7]) &&
      is_digit(reply.bytes[stx + 8])) {
    reply.error = (reply.bytes[stx + 7] - '0') * 10 + (reply.bytes[stx + 8] - '0');
  }
  return reply;
}

int replay_command(const Arguments& a, std::ostream& out, std::ostream& err, int stop_fd) {
  const std::string file = a.positional.size() > 1 ? a.positional[1] : std::string();
  if (file.empty()) {
    err << "torvi-emu: replay needs the trace to replay\n";
    return kExitUsage;
  }
  const std::string mismatch = option_value(a, "--on-mismatch", "answer");
  if (mismatch != "answer" && mismatch != "refuse") {
    err << "torvi-emu: --on-mismatch takes answer or refuse, not \"" << mismatch << "\"\n";
    return kExitUsage;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    err << "torvi-emu: cannot read the trace " << file << "\n";
    return kExitFailed;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string problem;
  std::vector<RecordedExchange> exchanges = read_exchanges(text.str(), problem);
  if (!problem.empty()) {
    err << "torvi-emu: " << file << ": " << problem << "\n";
    return kExitFailed;
  }
  if (exchanges.empty()) {
    err << "torvi-emu: " << file << " records no exchange of tamiro's\n";
    return kExitFailed;
  }

  Replay replay(std::move(exchanges),
                mismatch == "refuse" ? Replay::OnMismatch::kRefuse : Replay::OnMismatch::kAnswer,
                [&err](const std::string& line) { err << "torvi-emu: " << line << std::endl; });
  ServeOptions options;
  options.link = option_value(a, "--link", "ttyTORVI");
  options.paced = a.options.count("--no-pacing") == 0;
  options.responder = [&replay](const ReceivedFrame& frame, bool good) {
    return replay.answer(frame, good);
  };
  if (a.options.count("--quiet") == 0) {
    options.log = [&out](const std::string& line) { out << line << std::endl; };
  }
  auto server = PtyServer::open(options, problem);
  if (!server) {
    err << "torvi-emu: " << problem << "\n";
    return kExitFailed;
  }
  out << "torvi-emu: replaying " << replay.size() << " exchanges of " << file << " on "
      << server->device() << " (link " << options.link.string() << ")"
      << (options.paced ? "" : ", unpaced") << "; Ctrl-C stops it" << std::endl;
  const bool served = server->serve(stop_fd);
  if (!served) problem = server->problem();
  server.reset();
  out << "torvi-emu: answered " << replay.answered() << " of " << replay.size() << " exchanges; "
      << replay.differed() << " frames differed from the trace" << std::endl;
  if (!served) {
    err << "torvi-emu: " << problem << "\n";
    return kExitFailed;
  }
  return kExitDone;
}

}  // namespace tamiro::emulator
