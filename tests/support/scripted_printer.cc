/*
 * Acts as the device on a simulated serial line, in the line's virtual time. The line delivers one
 * byte at a time to received(), which records it, advances any CTS countdown and feeds the frame
 * reader; a complete frame is recorded and uses up one script step. Steps and the CTS and DSR
 * states may be set before attachment, but sending needs the line.
 */
#include "tests/support/scripted_printer.h"

#include <algorithm>
#include <string>
#include <utility>

#include "wire/protocol.h"

namespace tamiro::testing {

ScriptedPrinter::ScriptedPrinter()
    : reader_(protocol::FrameReader::Rules{.restart_on_stx = true, .etx_ends_id = false}) {}

std::string ScriptedPrinter::reply(std::string_view error, std::string_view data) {
  std::string body(kReplyHeader);
  body += error;
  body += data;
  return protocol::build_reply(body);
}

ScriptedPrinter& ScriptedPrinter::answer(std::string_view error, std::string_view data) {
  return step(ScriptStep{reply(error, data)});
}

ScriptedPrinter& ScriptedPrinter::answer_data(std::string_view data) {
  std::string body(kReplyHeader);
  body += data;
  return step(ScriptStep{protocol::build_reply(body)});
}

ScriptedPrinter& ScriptedPrinter::answer_raw(std::string bytes, std::uint64_t delay_ns) {
  return step(ScriptStep{std::move(bytes), delay_ns});
}

ScriptedPrinter& ScriptedPrinter::nak() {
  return step(ScriptStep{std::string(1, static_cast<char>(protocol::kNak))});
}

ScriptedPrinter& ScriptedPrinter::silence() { return step(ScriptStep{}); }

ScriptedPrinter& ScriptedPrinter::step(ScriptStep step) {
  script_.push_back(std::move(step));
  return *this;
}

void ScriptedPrinter::send(std::string_view bytes, std::uint64_t start_ns) {
  // Without a line the bytes are dropped, not kept for later.
  if (line_ != nullptr) line_->send(bytes, start_ns);
}

void ScriptedPrinter::set_cts(bool up) {
  // Remembered even without a line, so that attached() can apply it.
  cts_ = up;
  if (line_ != nullptr) line_->set_cts(up);
}

void ScriptedPrinter::set_dsr(bool up) {
  dsr_ = up;
  if (line_ != nullptr) line_->set_dsr(up);
}

void ScriptedPrinter::hold_cts_low(std::uint64_t ns) {
  set_cts(false);
  if (line_ == nullptr) return;
  // Overlapping holds end with the last of them.
  cts_low_until_ns_ = std::max(cts_low_until_ns_, line_->now_ns() + ns);
  // Each hold schedules its own callback, and only one that reaches the latest end raises CTS.
  // With a hold of 100 ns at time 0 and one of 50 ns at 30, the callback at 80 does nothing and
  // the one at 100 raises it. The callback keeps `this`, so the printer must still exist when it
  // runs.
  line_->call_at(line_->now_ns() + ns, [this] {
    if (line_->now_ns() >= cts_low_until_ns_) set_cts(true);
  });
}

void ScriptedPrinter::drop_cts_after(int count, std::uint64_t ns) {
  if (count <= 0) {
    hold_cts_low(ns);
    return;
  }
  // One countdown is kept at a time: a new call replaces one still running.
  cts_drop_countdown_ = count;
  cts_drop_ns_ = ns;
}

std::string ScriptedPrinter::raw() const {
  std::string all;
  all.reserve(bytes_.size());
  for (const ReceivedByte& b : bytes_) all.push_back(static_cast<char>(b.value));
  return all;
}

std::vector<std::string> ScriptedPrinter::texts() const {
  std::vector<std::string> all;
  all.reserve(frames_.size());
  for (const ReceivedFrame& f : frames_) all.push_back(f.text);
  return all;
}

void ScriptedPrinter::attached(SerialLine& line) {
  line_ = &line;
  line.set_cts(cts_);
  line.set_dsr(dsr_);
}

// Only recorded: the PC's DTR and RTS do not hold back or change the answers.
void ScriptedPrinter::modem_control(bool dtr, bool rts) {
  dtr_ = dtr;
  rts_ = rts;
}

void ScriptedPrinter::received(std::uint8_t byte) {
  std::uint64_t now = line_ != nullptr ? line_->now_ns() : 0;
  bytes_.push_back(ReceivedByte{byte, now});
  // A count of 1 drops CTS on the very next byte. This comes before the frame reader sees the
  // byte, so a hold from the step it completes is merged with this one by hold_cts_low().
  if (cts_drop_countdown_ > 0 && --cts_drop_countdown_ == 0) {
    cts_drop_countdown_ = -1;
    hold_cts_low(cts_drop_ns_);
  }

  if (reader_.take(byte) == protocol::FrameReader::Event::kFrame) frame_complete();
}

void ScriptedPrinter::frame_complete() {
  std::uint64_t now = line_ != nullptr ? line_->now_ns() : 0;
  const protocol::ReadFrame& read = reader_.frame();
  ReceivedFrame received;
  received.bytes = read.bytes;
  received.id = read.id;
  received.text = read.text;
  received.checksum_ok = read.sum_ok;
  received.at_ns = now;
  frames_.push_back(std::move(received));

  // The step is taken before the line is checked, so the script advances with each frame even when
  // no answer can be sent.
  ScriptStep next;
  if (script_.empty()) {
    next.bytes = reply("00");
  } else {
    next = std::move(script_.front());
    script_.pop_front();
  }
  if (line_ == nullptr) return;
  if (next.cts_low_ns != 0) hold_cts_low(next.cts_low_ns);
  // The delay runs from the frame's end, not from the end of the CTS hold: with a 5 ms hold and a
  // 2 ms delay, the answer is due while CTS is still down.
  if (!next.bytes.empty()) line_->send(next.bytes, now + next.delay_ns);
}

}  // namespace tamiro::testing
