// The printer's side of the serial line: frames in, replies out.
//
// FrameReceiver cuts the incoming bytes into frames with
// protocol::FrameReader: STX, the four-digit frame id, the command text, ETX
// and the two check bytes (the 16-bit sum of every byte from STX to ETX,
// high byte first). Bytes outside a frame are ignored; an STX inside one is
// a byte of its text. A frame whose sum does not match, that has no room for its
// id, or that grows past the largest frame is reported as bad (the printer
// answers NAK). A frame that stops for longer than the gap time-out is
// forgotten, and the printer waits for the next STX.
//
// reply_bytes() builds the printer's answer with protocol::build_reply:
// DC4, STX, the six-byte header (the frame id and the command's first two
// characters), the two error digits where the reply carries them, the
// data, ETX and the check bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "emulator/printer_state.h"
#include "wire/frame_reader.h"

namespace tamiro::emulator {

struct ReceivedFrame {
  std::string id;        // the four id bytes
  std::string text;      // the command text
  std::size_t size = 0;  // bytes from STX to the last check byte
};

class FrameReceiver {
 public:
  enum class Event { kNone, kFrame, kBadFrame };

  static constexpr std::uint64_t kDefaultGapNs = 500'000'000;  // half a second
  explicit FrameReceiver(std::uint64_t gap_timeout_ns = kDefaultGapNs)
      : gap_timeout_ns_(gap_timeout_ns) {}

  // Takes one byte that arrived at `at_ns`.
  Event take(std::uint8_t byte, std::uint64_t at_ns);
  // The frame of the last kFrame event (or the bad one of kBadFrame).
  const ReceivedFrame& frame() const { return frame_; }
  // True while a frame has begun and not ended.
  bool inside_frame() const { return reader_.inside_frame(); }
  // Forgets a frame begun (the printer stopped listening).
  void reset() { reader_.reset(); }

 private:
  std::uint64_t gap_timeout_ns_;
  protocol::FrameReader reader_;
  std::uint64_t last_byte_ns_ = 0;
  ReceivedFrame frame_;
};

// The six header bytes of a reply to `frame`: its id (digits only) and the
// first two characters of its text ("0" where there is none, or where a
// character is not a letter or a digit).
std::string reply_header(const ReceivedFrame& frame);

// The whole reply to `frame` for `outcome`.
std::string reply_bytes(const ReceivedFrame& frame, const Outcome& outcome);

// The negative acknowledgement: one NAK byte.
std::string nak_bytes();

}  // namespace tamiro::emulator
