// Cuts the bytes that arrive on the line into frames to the printer, one
// byte at a time: STX, the four-digit frame id, the command text, ETX and the
// two check bytes (the 16-bit sum of every byte from STX to ETX, high byte
// first). The printer emulator and the tests' scripted printer both read
// what the translator sends with it.
//
// Bytes before an STX are dropped. A frame ends with its second check byte;
// the reader then tells its id, its text and whether its check bytes are its
// sum. A frame that reaches the size limit with no room left for ETX and the
// check bytes is given up as over-long, and the reader waits for the next
// STX. Two choices differ between readers and are set by Rules: whether an
// STX before ETX begins the frame afresh (a sender that gave up and began
// again) or is a byte of the text, and whether an ETX among the four id
// bytes ends the frame (leaving it short of an id) or is a byte of the id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "wire/protocol.h"

namespace tamiro::protocol {

struct ReadFrame {
  std::string bytes;    // the whole frame, STX to the second check byte
  std::string id;       // the id bytes (fewer than four if ETX came first)
  std::string text;     // the command text
  bool sum_ok = false;  // the check bytes are the frame's sum
  bool whole_id() const { return id.size() == kFrameIdDigits; }
};

class FrameReader {
 public:
  struct Rules {
    bool restart_on_stx = false;        // STX before ETX begins the frame afresh
    bool etx_ends_id = true;            // ETX among the id bytes ends the frame
    std::size_t max_frame = kMaxFrame;  // bytes from STX to the last check byte
  };
  enum class Event { kNone, kFrame, kOverlong };

  FrameReader() = default;
  explicit FrameReader(Rules rules) : rules_(rules) {}

  // Takes the next byte. kFrame: frame() is a whole frame. kOverlong: the
  // frame begun was given up; frame().bytes holds what had come of it.
  Event take(std::uint8_t byte);
  const ReadFrame& frame() const { return frame_; }
  // True while a frame has begun and not ended.
  bool inside_frame() const { return phase_ != Phase::kIdle; }
  // Forgets a frame begun.
  void reset() { phase_ = Phase::kIdle; }

 private:
  enum class Phase { kIdle, kBody, kSumHigh, kSumLow };
  Rules rules_;
  Phase phase_ = Phase::kIdle;
  std::string body_;  // from STX to ETX
  std::uint8_t sum_high_ = 0;
  ReadFrame frame_;
};

}  // namespace tamiro::protocol
