#include "emulator/replay_script.h"

#include <utility>

#include "emulator/regular_file.h"
#include "wire/protocol.h"

namespace tamiro::emulator {

namespace {

constexpr std::string_view kTamiro = "tamiro";
constexpr std::int64_t kMsPerDay = 86'400'000;
constexpr std::uint64_t kCharacterNs = 1'041'667;  // 10 bits at 9600 baud

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "hh:mm:ss.mmm" at `text` as milliseconds of the day.
std::int64_t ms_of_day(std::string_view text) {
  auto two = [&](std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
  return ((two(0) * 60LL + two(3)) * 60 + two(6)) * 1000 + (text[9] - '0') * 100 +
         (text[10] - '0') * 10 + (text[11] - '0');
}

// From `from` to `to`, both milliseconds of a day, across midnight too.
std::uint64_t span_ns(std::int64_t from, std::int64_t to) {
  return static_cast<std::uint64_t>(((to - from) % kMsPerDay + kMsPerDay) % kMsPerDay) * 1'000'000;
}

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

// The content of Status.txt in a file line ("<path>/Status.txt 9 bytes
// "006000000"..."); nullopt for another file.
std::optional<std::string> status_of(std::string_view text) {
  constexpr std::string_view kName = "Status.txt ";
  const std::size_t at = text.rfind(kName);
  if (at == std::string_view::npos || (at > 0 && text[at - 1] != '/' && text[at - 1] != '\\')) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(at + kName.size());
  std::size_t i = 0;
  while (i < rest.size() && is_digit(rest[i])) ++i;
  if (i == 0 || rest.substr(i, 8) != " bytes \"") return std::nullopt;
  rest.remove_prefix(i + 8);
  const std::size_t quote = rest.find('"');
  if (quote == std::string_view::npos) return std::nullopt;
  return std::string(rest.substr(0, quote));
}

}  // namespace

std::string frame_text(std::string_view frame) {
  if (frame.size() < protocol::kFrameOverhead) return {};
  return std::string(frame.substr(5, frame.size() - protocol::kFrameOverhead));
}

RecordedRun& TraceReader::run() {
  if (runs_.empty()) runs_.emplace_back();
  return runs_.back();
}

bool TraceReader::take(std::string_view line, std::size_t number) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string_view side, kind, text;
  if (!trace_line::read_event(line, side, kind, text) || side != kTamiro) return true;
  if (kind == "start") {
    runs_.emplace_back();
    runs_.back().line = number;
    pending_ = false;
    return true;
  }
  if (kind == "command") {
    run().command.assign(text);
    return true;
  }
  if (kind == "exit") {
    int status = 0;
    std::size_t i = 0;
    while (i < text.size() && i < 6 && is_digit(text[i])) status = status * 10 + (text[i++] - '0');
    if (i > 0) run().exit_status = status;
    return true;
  }
  if (kind == "file") {
    if (auto status = status_of(text)) run().status = std::move(*status);
    return true;
  }
  if (kind == "commandfile" || kind == "profilefile" || kind == "reductionfile" ||
      kind == "returnfile") {
    trace_line::Content content;
    if (!trace_line::read_content(text, content)) {
      problem_ = "line " + std::to_string(number) + ": the " + std::string(kind) +
                 " line's bytes do not agree with its count";
      return false;
    }
    RecordedRun& r = run();
    auto& slot = kind == "commandfile"   ? r.command_file
                 : kind == "profilefile" ? r.profile
                 : kind == "returnfile"  ? r.return_file
                                         : r.reduction;
    slot = std::move(content);
    return true;
  }
  if ((kind != "send" && kind != "reply") || !trace_line::is_frame_text(text)) return true;
  std::string bytes;
  std::string_view outcome;
  if (!trace_line::read_frame(text, bytes, outcome)) {
    problem_ = "line " + std::to_string(number) + ": the " + std::string(kind) +
               " line's bytes do not agree with its count";
    return false;
  }
  const std::int64_t begin = ms_of_day(text);
  const std::int64_t end = ms_of_day(text.substr(13));
  if (kind == "send") {
    pending_ = false;
    RecordedExchange e;
    e.line = number;
    if (outcome.substr(0, 4) == "sent") {
      // Only a frame that went out whole was answered.
      e.frame = std::move(bytes);
      run().exchanges.push_back(std::move(e));
      pending_ = true;
      sent_end_ = end;
    } else if (outcome.starts_with("not sent whole: the printer kept CTS down")) {
      e.held = true;
      e.held_bytes = bytes.size();
      e.frame = std::move(bytes);
      e.held_ns = span_ns(begin, end);
      run().exchanges.push_back(std::move(e));
    }
    return true;
  }
  if (pending_) {
    RecordedExchange& e = run().exchanges.back();
    e.reply_ns = span_ns(sent_end_, end);
    const std::uint64_t on_line = bytes.size() * kCharacterNs;
    e.wait_ns = e.reply_ns > on_line ? e.reply_ns - on_line : 0;
    e.reply = std::move(bytes);
    pending_ = false;
  }
  return true;
}

std::vector<RecordedExchange> TraceReader::exchanges() const {
  std::vector<RecordedExchange> all;
  for (const RecordedRun& r : runs_) all.insert(all.end(), r.exchanges.begin(), r.exchanges.end());
  return all;
}

bool read_trace_file(const std::filesystem::path& path, TraceReader& reader, std::string& problem,
                     const std::function<bool()>& stopped) {
  problem.clear();
  std::unique_ptr<RegularFile> file = RegularFile::open(path, problem);
  if (!file) return false;
  if (file->size() > kMaxTraceBytes) {
    problem = path.string() + " is longer than " + std::to_string(kMaxTraceBytes >> 20) +
              " MiB: not a trace to replay (cut out the till's runs first)";
    return false;
  }
  // Block by block, each line taken as soon as it is whole: the memory is
  // the exchanges', never the file's.
  std::string block(64 * 1024, '\0');
  std::string line;
  std::size_t number = 0;
  std::uint64_t total = 0;
  for (;;) {
    if (stopped && stopped()) return false;
    const std::int64_t n = file->read(block.data(), block.size());
    if (n < 0) {
      problem = "cannot read " + path.string();
      return false;
    }
    total += static_cast<std::uint64_t>(n);
    if (total > kMaxTraceBytes) {
      problem = path.string() + " grew past " + std::to_string(kMaxTraceBytes >> 20) +
                " MiB while it was read: not replayed";
      return false;
    }
    std::string_view rest(block.data(), static_cast<std::size_t>(n));
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      const std::string_view piece = rest.substr(0, end);
      if (line.size() + piece.size() > kMaxTraceLine) {
        problem = "line " + std::to_string(number + 1) + " is longer than " +
                  std::to_string(kMaxTraceLine / 1024) + " KiB: not a trace line";
        return false;
      }
      line += piece;
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
      if (!reader.take(line, ++number)) {
        problem = reader.problem();
        return false;
      }
      line.clear();
    }
    if (n == 0) break;
  }
  if (!line.empty() && !reader.take(line, ++number)) {
    problem = reader.problem();
    return false;
  }
  return true;
}

std::vector<RecordedExchange> read_exchanges(std::string_view trace, std::string& problem) {
  problem.clear();
  TraceReader reader;
  std::size_t number = 0;
  while (!trace.empty()) {
    const std::size_t end = trace.find('\n');
    std::string_view line = trace.substr(0, end);
    trace.remove_prefix(end == std::string_view::npos ? trace.size() : end + 1);
    if (!reader.take(line, ++number)) {
      problem = reader.problem();
      return {};
    }
  }
  return reader.exchanges();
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

std::optional<Replay::Hold> Replay::take_hold() {
  if (next_ >= exchanges_.size() || !exchanges_[next_].held) return std::nullopt;
  const RecordedExchange& e = exchanges_[next_++];
  ++held_;
  return Hold{e.held_bytes, e.held_ns};
}

void Replay::pass_held() {
  while (next_ < exchanges_.size() && exchanges_[next_].held) {
    const RecordedExchange& e = exchanges_[next_++];
    ++held_;
    report_("exchange " + std::to_string(next_) + " (line " + std::to_string(e.line) +
            "): the printer held this frame back with CTS, which this line cannot do: "
            "the frame that comes now is answered with silence");
    silence_next_ = true;
  }
}

Answer Replay::recorded_answer(std::size_t at, const ReceivedFrame& frame) {
  const RecordedExchange& recorded = exchanges_[at];
  Answer reply;
  reply.bytes = echo_reply(recorded.reply, recorded.frame, frame);
  if (speed_ > 0) {
    reply.delay_ns = static_cast<std::uint64_t>(static_cast<double>(recorded.wait_ns) / speed_);
  }
  // The error number, for the log: the two digits after the header.
  const std::size_t stx = reply_start(reply.bytes);
  if (stx != std::string::npos && reply.bytes.size() > stx + 8 && is_digit(reply.bytes[stx + 7]) &&
      is_digit(reply.bytes[stx + 8])) {
    reply.error = (reply.bytes[stx + 7] - '0') * 10 + (reply.bytes[stx + 8] - '0');
  }
  return reply;
}

Answer Replay::answer(const ReceivedFrame& frame, bool good) {
  if (!good) {
    report_("a frame of " + std::to_string(frame.size) + " bytes with a bad sum: refused");
    return refusal();
  }
  pass_held();
  if (silence_next_) {
    // The till's printer never took this frame: no reply, as then.
    silence_next_ = false;
    ++answered_;
    return Answer{};
  }
  if (next_ >= exchanges_.size()) {
    report_("frame " + in_quotes(frame.text) + " past the " + std::to_string(exchanges_.size()) +
            " exchanges recorded: refused");
    return refusal();
  }
  if (frame_text(exchanges_[next_].frame) != frame.text) {
    // The next recorded frame with this text, if any: resynchronise there.
    std::size_t found = next_ + 1;
    while (found < exchanges_.size() &&
           (exchanges_[found].held || frame_text(exchanges_[found].frame) != frame.text)) {
      ++found;
    }
    if (found < exchanges_.size()) {
      report_("exchange " + std::to_string(found + 1) + " (line " +
              std::to_string(exchanges_[found].line) + "): resynchronised on " +
              in_quotes(frame.text) + ", " + std::to_string(found - next_) +
              " recorded exchanges passed over");
      skipped_ += found - next_;
      next_ = found;
    } else {
      const RecordedExchange& recorded = exchanges_[next_];
      ++differed_;
      report_("exchange " + std::to_string(next_ + 1) + " (line " + std::to_string(recorded.line) +
              "): the frame differs: recorded " + in_quotes(frame_text(recorded.frame)) + ", now " +
              in_quotes(frame.text) +
              (on_mismatch_ == OnMismatch::kRefuse ? "; refused" : "; answered as recorded"));
      if (on_mismatch_ == OnMismatch::kRefuse) return refusal();
      ++answered_;
      return recorded_answer(next_, frame);
    }
  }
  ++answered_;
  return recorded_answer(next_++, frame);
}

}  // namespace tamiro::emulator
