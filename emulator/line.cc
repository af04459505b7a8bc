/*
 * Feeds serial bytes one at a time to the frame reader, copies each finished frame into frame_,
 * and wraps a command's outcome into reply bytes. The caller reads frame() after an event other
 * than kNone, before a later frame overwrites it.
 */
#include "emulator/line.h"

#include "emulator/text_format.h"
#include "wire/protocol.h"
#include "wire/reply_layouts.h"

namespace tamiro::emulator {

FrameReceiver::Event FrameReceiver::take(std::uint8_t byte, std::uint64_t at_ns) {
  // The gap is judged before the byte is read, so a late byte can itself begin a new frame. Times
  // must not run backwards: the subtraction is unsigned and would wrap to a huge gap.
  if (reader_.inside_frame() && at_ns - last_byte_ns_ > gap_timeout_ns_) reader_.reset();
  last_byte_ns_ = at_ns;
  switch (reader_.take(byte)) {
    case protocol::FrameReader::Event::kNone:
      return Event::kNone;
    case protocol::FrameReader::Event::kOverlong:
      // No ETX where the largest frame would have ended.
      frame_ = ReceivedFrame{{}, {}, reader_.frame().bytes.size()};
      return Event::kBadFrame;
    case protocol::FrameReader::Event::kFrame:
      break;
  }
  const protocol::ReadFrame& read = reader_.frame();
  frame_.size = read.bytes.size();
  if (!read.sum_ok || !read.whole_id()) {
    // Clearing keeps the previous command from being taken for this one; the size still tells how
    // many bytes came.
    frame_.id.clear();
    frame_.text.clear();
    return Event::kBadFrame;
  }
  frame_.id = read.id;
  frame_.text = read.text;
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
  // Data longer than the room loses its end, while the header and error digits stay whole.
  body.append(outcome.data, 0, room);
  return protocol::build_reply(body);
}

std::string nak_bytes() { return std::string(1, static_cast<char>(protocol::kNak)); }

}  // namespace tamiro::emulator
