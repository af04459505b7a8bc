/*
 * Steps a state machine by one byte per call, gathering STX to ETX in body_ and keeping the high
 * check byte aside until the low one arrives. A finished or abandoned frame moves into frame_,
 * which stays readable until the next such event replaces it. A wrong sum still yields kFrame,
 * with sum_ok false.
 */
#include "wire/frame_reader.h"

#include <utility>

namespace tamiro::protocol {

FrameReader::Event FrameReader::take(std::uint8_t byte) {
  switch (phase_) {
    case Phase::kIdle:
      if (byte == kStx) {
        body_.assign(1, static_cast<char>(byte));
        phase_ = Phase::kBody;
      }
      return Event::kNone;
    case Phase::kBody:
      if (byte == kStx && rules_.restart_on_stx) {
        body_.assign(1, static_cast<char>(byte));
        return Event::kNone;
      }
      body_.push_back(static_cast<char>(byte));
      // The byte is already in body_: after STX and four id bytes an ETX makes the size 6, which
      // passes > 5, so an empty text is allowed.
      if (byte == kEtx && (rules_.etx_ends_id || body_.size() > 1 + kFrameIdDigits)) {
        phase_ = Phase::kSumHigh;
      } else if (body_.size() + 2 >= rules_.max_frame) {
        // No room left for ETX and the check bytes.
        phase_ = Phase::kIdle;
        frame_ = ReadFrame{};
        frame_.bytes = std::move(body_);
        body_.clear();
        return Event::kOverlong;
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
  const auto sum = static_cast<std::uint16_t>(sum_high_ << 8 | byte);
  // Cannot wrap: body_ holds at least STX and ETX here. With nothing between them, id and text are
  // both empty.
  const std::size_t inner = body_.size() - 2;  // between STX and ETX
  const std::size_t id_size = inner < kFrameIdDigits ? inner : kFrameIdDigits;
  // The sum and both pieces must be taken before body_ is moved from below.
  frame_.sum_ok = sum == checksum(body_);
  frame_.id = body_.substr(1, id_size);
  frame_.text = body_.substr(1 + id_size, inner - id_size);
  frame_.bytes = std::move(body_);
  frame_.bytes.push_back(static_cast<char>(sum_high_));
  frame_.bytes.push_back(static_cast<char>(byte));
  body_.clear();
  return Event::kFrame;
}

}  // namespace tamiro::protocol
