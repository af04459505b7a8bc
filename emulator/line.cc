#include "emulator/line.h"

#include "emulator/text_format.h"
#include "wire/protocol.h"
#include "wire/reply_layouts.h"

namespace tamiro::emulator {

FrameReceiver::Event FrameReceiver::take(std::uint8_t byte, std::uint64_t at_ns) {
  if (phase_ != Phase::kIdle && at_ns - last_byte_ns_ > gap_timeout_ns_) phase_ = Phase::kIdle;
  last_byte_ns_ = at_ns;
  switch (phase_) {
    case Phase::kIdle:
      if (byte == protocol::kStx) {
        body_.assign(1, static_cast<char>(byte));
        phase_ = Phase::kBody;
      }
      return Event::kNone;
    case Phase::kBody:
      body_.push_back(static_cast<char>(byte));
      if (byte == protocol::kEtx) {
        phase_ = Phase::kSumHigh;
      } else if (body_.size() + 2 >= protocol::kMaxFrame) {
        // No ETX where the largest frame would have ended.
        phase_ = Phase::kIdle;
        frame_ = ReceivedFrame{{}, {}, body_.size()};
        return Event::kBadFrame;
      }
      return Event::kNone;
    case Phase::kSumHigh:
      sum_high_ = byte;
      phase_ = Phase::kSumLow;
      return Event::kNone;
    case Phase::kSumLow:
      break;
  }
  phase_ = Phase::kIdle;
  std::uint16_t sum = static_cast<std::uint16_t>(sum_high_ << 8 | byte);
  std::size_t inner = body_.size() - 2;  // between STX and ETX
  frame_.size = body_.size() + 2;
  if (sum != protocol::checksum(body_) || inner < 4) {
    frame_.id.clear();
    frame_.text.clear();
    return Event::kBadFrame;
  }
  frame_.id = body_.substr(1, 4);
  frame_.text = body_.substr(5, inner - 4);
  return Event::kFrame;
}

std::string reply_header(const ReceivedFrame& frame) {
  std::string header;
  for (std::size_t i = 0; i < reply_layout::kHeaderIdWidth; ++i) {
    char c = i < frame.id.size() ? frame.id[i] : '0';
    header.push_back(c >= '0' && c <= '9' ? c : '0');
  }
  for (std::size_t i = 0; i < reply_layout::kHeaderTextWidth; ++i) {
    char c = i < frame.text.size() ? frame.text[i] : '0';
    bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    header.push_back(plain ? c : '0');
  }
  return header;
}

std::string reply_bytes(const ReceivedFrame& frame, const Outcome& outcome) {
  std::string body = reply_header(frame);
  if (outcome.error_field) body += digits(outcome.error, reply_layout::kErrorWidth);
  // The reader keeps at most kMaxReplyFrame bytes from STX to ETX.
  std::size_t room = protocol::kMaxReplyFrame - 2 - body.size();
  body.append(outcome.data, 0, room);
  return protocol::build_reply(body);
}

std::string nak_bytes() { return std::string(1, static_cast<char>(protocol::kNak)); }

}  // namespace tamiro::emulator
