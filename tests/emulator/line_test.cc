// The printer's side of the line: cutting bytes into frames, refusing bad
// ones, and the bytes of a reply (checked against sums worked out by hand,
// so that a mistake shared with the sender cannot pass).
#include "emulator/line.h"

#include <gtest/gtest.h>

#include <string>

#include "wire/protocol.h"

namespace tamiro::emulator {
namespace {

using Event = FrameReceiver::Event;

// Feeds `bytes` one every 2 ms from `start_ns`; returns the last event.
Event feed(FrameReceiver& receiver, std::string_view bytes, std::uint64_t start_ns = 0,
           std::uint64_t step_ns = 2'000'000) {
  // Bytes that complete nothing return kNone and do not overwrite an earlier event, so a frame
  // refused halfway through the bytes is still reported at the end.
  Event last = Event::kNone;
  std::uint64_t at = start_ns;
  for (char c : bytes) {
    Event e = receiver.take(static_cast<std::uint8_t>(c), at);
    if (e != Event::kNone) last = e;
    at += step_ns;
  }
  return last;
}

// The two bytes after ETX are the sum of everything from STX to ETX, high byte first:
// 2+49+50+51+52+49+51+48+3 = 355 = 0x0163.
TEST(FrameReceiverTest, TakesTheFrameOf130WithTheId1234) {
  FrameReceiver receiver;
  // "130" with the id 1234: 02 31 32 33 34 31 33 30 03 01 63.
  EXPECT_EQ(feed(receiver, std::string("\x02"
                                       "1234130\x03\x01\x63",
                                       11)),
            Event::kFrame);
  EXPECT_EQ(receiver.frame().id, "1234");
  EXPECT_EQ(receiver.frame().text, "130");
  EXPECT_EQ(receiver.frame().size, 11u);
}

TEST(FrameReceiverTest, TakesAnEmptyTextAndHighBytes) {
  FrameReceiver receiver;
  // The sum is 2 + 4 x 48 + 3 = 197 = 0x00C5. Its high byte is a NUL, so the length must be given
  // or the string would end there. The literal is split after \x02 because the digits that follow
  // would otherwise be read as part of the escape.
  EXPECT_EQ(feed(receiver, std::string("\x02"
                                       "0000\x03\x00\xC5",
                                       8)),
            Event::kFrame);
  EXPECT_EQ(receiver.frame().text, "");
  std::string text = "2A0\x87\xE7";
  EXPECT_EQ(feed(receiver, protocol::build_frame("5599", text)), Event::kFrame);
  EXPECT_EQ(receiver.frame().text, text);
}

TEST(FrameReceiverTest, IgnoresBytesBeforeTheFrame) {
  FrameReceiver receiver;
  // An ETX or a NAK outside a frame means nothing; the receiver skips all bytes until an STX.
  EXPECT_EQ(feed(receiver, "xx\x03\x15" + protocol::build_frame("0101", "25")), Event::kFrame);
  EXPECT_EQ(receiver.frame().text, "25");
}

struct BadFrame {
  const char* name;
  std::string bytes;
};
// GoogleTest finds this by its name and prints the case's name on a failure instead of the raw
// bytes of the struct.
void PrintTo(const BadFrame& c, std::ostream* os) { *os << c.name; }

class BadFrameTest : public ::testing::TestWithParam<BadFrame> {};

TEST_P(BadFrameTest, IsAnsweredWithNak) {
  FrameReceiver receiver;
  EXPECT_EQ(feed(receiver, GetParam().bytes), Event::kBadFrame);
  // The receiver is ready for the next frame at once.
  EXPECT_EQ(feed(receiver, protocol::build_frame("1234", "130"), 10'000'000), Event::kFrame);
}

std::string with_byte_flipped(std::string frame, std::size_t at) {
  // Flipping the lowest bit changes a byte by exactly one, so the sum can no longer match. In the
  // frame of "130", index 6 is the middle character of the text, and 9 and 10 are the high and low
  // bytes of the sum.
  frame[at] = static_cast<char>(frame[at] ^ 0x01);
  return frame;
}

// The sum of "no_room_for_id" is right (2+49+50+3 = 104 = 0x68), so only the two-character id can
// be the reason to refuse it. "never_ends" has no ETX and must be given up because of its length.
INSTANTIATE_TEST_SUITE_P(
    Frames, BadFrameTest,
    ::testing::Values(
        BadFrame{"text", with_byte_flipped(protocol::build_frame("1234", "130"), 6)},
        BadFrame{"sum_high", with_byte_flipped(protocol::build_frame("1234", "130"), 9)},
        BadFrame{"sum_low", with_byte_flipped(protocol::build_frame("1234", "130"), 10)},
        BadFrame{"no_room_for_id", std::string("\x02"
                                               "12\x03\x00\x68",
                                               6)},
        BadFrame{"never_ends", "\x02" + std::string(300, '1')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameReceiverTest, ForgetsAFrameThatStopsHalfway) {
  FrameReceiver receiver;
  std::string frame = protocol::build_frame("1234", "130");
  // These are STX and the id, the last byte at 8 ms. The next feed starts at the gap plus 20 ms,
  // so the silence exceeds the gap by about 12 ms.
  EXPECT_EQ(feed(receiver, frame.substr(0, 5)), Event::kNone);
  EXPECT_TRUE(receiver.inside_frame());
  // Silence for longer than the gap: the half frame is gone, the next one counts.
  EXPECT_EQ(feed(receiver, frame, 10 + FrameReceiver::kDefaultGapNs + 20'000'000), Event::kFrame);
  EXPECT_EQ(receiver.frame().text, "130");
}

TEST(ReplyBytesTest, MatchesASumWorkedOutByHand) {
  // Only the first two characters of "130" come back in the reply. The leading DC4 is sent but not
  // counted in the sum.
  ReceivedFrame frame{"1234", "130", 11};
  Outcome ok;
  // DC4, STX, "123413" "00", ETX; 2+49+50+51+52+49+51+48+48+3 = 403 = 0x0193.
  EXPECT_EQ(reply_bytes(frame, ok), std::string("\x14\x02"
                                                "12341300\x03\x01\x93",
                                                13));
}

TEST(ReplyBytesTest, HeaderEchoesTheIdAndTheCommandCode) {
  // The header is six characters in each case: a missing command code becomes "00", and a
  // character that may not be echoed is replaced by '0', so the data always starts at the same
  // place.
  EXPECT_EQ(reply_header(ReceivedFrame{"0942", "2F", 10}), "09422F");
  EXPECT_EQ(reply_header(ReceivedFrame{"0942", "", 8}), "094200");
  EXPECT_EQ(reply_header(ReceivedFrame{"09\\x", "\\\x03", 10}), "090000")
      << "nothing the sender chose can end or split a reply";
}

TEST(ReplyBytesTest, CarriesTheErrorDigitsOnlyWhereTheReplyHasThem) {
  ReceivedFrame frame{"1234", "25", 10};
  Outcome data;
  // Without the error field the data follows the header directly, at index 8 after DC4, STX and
  // six characters. The backslash in the data goes out unchanged, unlike one in the id.
  data.error_field = false;
  data.data = "0\\1";
  std::string reply = reply_bytes(frame, data);
  EXPECT_EQ(reply.substr(0, 8),
            "\x14\x02"
            "123425");
  EXPECT_EQ(reply.substr(8, 3), "0\\1");
  Outcome refused;
  // With the default error field and no data, the two digits are followed at once by ETX.
  refused.error = 41;
  EXPECT_EQ(reply_bytes(frame, refused).substr(8, 3), "41\x03");
}

TEST(ReplyBytesTest, NakIsOneByte) { EXPECT_EQ(nak_bytes(), "\x15"); }

}  // namespace
}  // namespace tamiro::emulator
