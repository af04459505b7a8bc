// The printer link's bytes and limits, shared by the frame sender, the reply
// reader and the printer emulator.
//
// A frame to the printer: STX, a four-digit frame id (seconds and hundredths
// of the time of day), the command text, ETX, and the 16-bit sum of every
// byte before it, high byte first. A reply: DC4 (optional), STX, a six-byte
// header, the two-digit error number (where the reply carries one), the
// data with "\" between fields, ETX and two check bytes; or a lone NAK.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tamiro::protocol {

inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEtx = 0x03;
inline constexpr std::uint8_t kDc4 = 0x14;
inline constexpr std::uint8_t kNak = 0x15;
inline constexpr char kFieldSeparator = '\\';

// The longest command text the program builds is the 244-character cheque
// text; the frame buffer takes a little more than that.
inline constexpr std::size_t kFrameIdDigits = 4;
inline constexpr std::size_t kFrameOverhead = 8;
inline constexpr std::size_t kMaxFrame = 256;
inline constexpr std::size_t kMaxCommandText = kMaxFrame - kFrameOverhead;

// The reply reader stores at most this many bytes from STX to ETX.
inline constexpr std::size_t kMaxReplyFrame = 1378;

// The 16-bit sum of a frame's bytes (each taken unsigned).
inline std::uint16_t checksum(std::string_view bytes) {
  std::uint16_t sum = 0;
  for (char c : bytes) sum = static_cast<std::uint16_t>(sum + static_cast<unsigned char>(c));
  return sum;
}

// The four-digit frame id of a time of day: its seconds and hundredths, two
// digits each (as "%02d" writes a value of 0-99; a larger one keeps its last
// two digits).
inline std::string frame_id(int second, int hundredths) {
  std::string id;
  id.reserve(4);
  for (int field : {second, hundredths}) {
    const unsigned v = static_cast<unsigned>(field) % 100u;
    id.push_back(static_cast<char>('0' + v / 10));
    id.push_back(static_cast<char>('0' + v % 10));
  }
  return id;
}

// A whole frame around `text` with the four-digit id `id`.
inline std::string build_frame(std::string_view id, std::string_view text) {
  std::string frame;
  frame.reserve(text.size() + kFrameOverhead);
  frame.push_back(static_cast<char>(kStx));
  frame.append(id.substr(0, 4));
  frame.append(text);
  frame.push_back(static_cast<char>(kEtx));
  std::uint16_t sum = checksum(frame);
  frame.push_back(static_cast<char>(sum >> 8));
  frame.push_back(static_cast<char>(sum & 0xFF));
  return frame;
}

// A whole reply: DC4, STX, `body` (header, error number, data), ETX and the
// two check bytes (the 16-bit sum of STX, body and ETX, high byte first).
inline std::string build_reply(std::string_view body, bool with_dc4 = true) {
  std::string reply;
  if (with_dc4) reply.push_back(static_cast<char>(kDc4));
  std::string frame;
  frame.push_back(static_cast<char>(kStx));
  frame.append(body);
  frame.push_back(static_cast<char>(kEtx));
  std::uint16_t sum = checksum(frame);
  reply += frame;
  reply.push_back(static_cast<char>(sum >> 8));
  reply.push_back(static_cast<char>(sum & 0xFF));
  return reply;
}

}  // namespace tamiro::protocol
