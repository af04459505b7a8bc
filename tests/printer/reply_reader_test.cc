// The reply reader and the status translation on the simulated PC with the
// scripted printer: the shape of the stored reply, the error table, NAK,
// time-outs, replies at line speed, the check bytes and over-long replies.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "front/exchange.h"
#include "link/port_access.h"
#include "tests/support/param_name.h"
#include "tests/support/run_fixture.h"
#include "wire/protocol.h"

namespace tamiro {
namespace {

// The simulated PC counts time in nanoseconds, so delays and limits below are built from these
// two: 300 * kMs is 300,000,000 ns.
constexpr std::uint64_t kMs = 1'000'000;
constexpr std::uint64_t kSecond = 1'000 * kMs;

// Prefix of a stored reply. It is stored even when the printer sent STX without DC4, so the data
// begins at index 2 either way.
const std::string kDc4Stx = "\x14\x02";

// Mode 0 is the BIOS path and any other value the direct one. The word is appended to test names
// so that the two runs of one case stay distinct.
std::string mode_name(int mode) { return mode == 0 ? "Bios" : "Direct"; }

class ReplyReaderTest : public testing::RunFixture {
 protected:
  // Sends a command and reads the printer's answer `raw` with `flag`.
  bool read(std::string raw, char flag = 1, std::uint64_t delay_ns = 0) {
    printer.answer_raw(std::move(raw), delay_ns);
    return send_and_read(flag);
  }
  // Sends a command and reads whatever the printer's script gives.
  bool send_and_read(char flag = 1) {
    MONTAPROTOCOLOTORVI(run, "25");
    EXPECT_EQ(run.exchange.IRETORNO, 1);
    read_started_ns = pc.now_ns();
    return LERETORNOIMPRESSORATORVI(run, flag);
  }

  // Has the printer send `bytes` unprompted, starting `delay_ns` from now.
  void printer_sends(std::string_view bytes, std::uint64_t delay_ns) {
    // The printer's send takes an absolute time on the simulated clock, hence the addition. No
    // command is involved, so the caller must run the read itself.
    printer.send(bytes, pc.now_ns() + delay_ns);
  }

  // Bit 0 of the line status register means received data is ready. Reading this register does not
  // take the byte off the line, so the check leaves the state of the exchange as it was.
  bool byte_waiting() { return (pc.port_in(0x3F8 + uart_port::kLsr) & 1) != 0; }

  // A second, ordinary exchange after the one under test comes out clean.
  void expect_next_exchange_clean() {
    // The pause gives stragglers of the previous reply time to arrive. Without it the line could
    // look empty here and a late byte would then land in the next exchange.
    pc.advance_ns(300 * kMs);
    EXPECT_FALSE(byte_waiting());
    printer.answer("00", "\\NEXT");
    EXPECT_TRUE(exchange(run, "25", 1));
    // The scripted \"00\" becomes the last two of the eight leading digits, and the text after
    // them is the data. Any leftover byte that upset the new reply would show in this comparison
    // or in the status.
    EXPECT_EQ(run.reply(), kDc4Stx + "00000000\\NEXT");
    EXPECT_EQ(status(), "006000000");
  }

  std::uint64_t read_started_ns = 0;
};

class ReplyReaderModeTest : public ReplyReaderTest, public ::testing::WithParamInterface<int> {
 protected:
  // The mode is set in the constructor, before the test body runs, so every command and read in
  // these tests already uses it.
  ReplyReaderModeTest() { run.IMODOESCRITA = static_cast<std::int16_t>(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(BothModes, ReplyReaderModeTest, ::testing::Values(0, 1),
                         [](const auto& info) { return mode_name(info.param); });

// --- The stored layout --------------------------------------------------------

struct LayoutCase {
  const char* name;
  // Includes whatever surrounds the frame: noise, an optional DC4, the ETX and the check bytes.
  std::string raw;     // what the printer sends
  std::string stored;  // what the buffer holds afterwards
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class ReplyReaderLayoutTest : public ReplyReaderTest,
                              public ::testing::WithParamInterface<std::tuple<LayoutCase, int>> {};

TEST_P(ReplyReaderLayoutTest, StoresTheReplyInItsFixedShape) {
  const auto& [layout, mode] = GetParam();
  run.IMODOESCRITA = static_cast<std::int16_t>(mode);
  EXPECT_TRUE(read(layout.raw));
  EXPECT_EQ(run.reply(), layout.stored);
  EXPECT_EQ(run.exchange.reply_length, layout.stored.size());
  EXPECT_EQ(status(), "006000000");
  EXPECT_EQ(run.ACK, 6);
  EXPECT_EQ(run.ST1, 0);
  EXPECT_EQ(run.ST2, 0);
  EXPECT_FALSE(run.exchange.reply_timed_out);
  EXPECT_TRUE(run.accepted());
  EXPECT_TRUE(pc.interrupts_enabled());
}

const std::string kBody = "00000000\\1234\\ABC";

// Six layouts times two modes. Noise ahead of the frame must be dropped, while the same DC4 and
// STX pair inside the data must be kept: only the first one opens the frame.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyReaderLayoutTest,
    ::testing::Combine(
        ::testing::Values(
            LayoutCase{"WithDc4", protocol::build_reply(kBody), kDc4Stx + kBody},
            LayoutCase{"WithoutDc4", protocol::build_reply(kBody, false), kDc4Stx + kBody},
            LayoutCase{"NoiseBefore", "\x55\xAA\x7F\x80" + protocol::build_reply(kBody),
                       kDc4Stx + kBody},
            LayoutCase{"NoiseBeforeStx", "\x01\x7Fx" + protocol::build_reply(kBody, false),
                       kDc4Stx + kBody},
            LayoutCase{"Dc4AndStxInsideTheData", protocol::build_reply("00000000\\a\x14\x02z"),
                       kDc4Stx + "00000000\\a\x14\x02z"},
            LayoutCase{"EmptyData", protocol::build_reply("00000000"), kDc4Stx + "00000000"}),
        ::testing::Values(0, 1)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + mode_name(std::get<1>(info.param));
    });

// --- Status translation ------------------------------------------------------

struct ErrorCase {
  // Positions count from 0 in the stored reply. After DC4 and STX at 0 and 1 come six other digits
  // at 2 to 7, then these two.
  std::string digits;  // reply positions 8-9
  // ACK, ST1 and ST2 as three decimal digits each: \"006128001\" is 6, 128 and 1.
  std::string status;
  int st1;
  int st2;
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << "Error" << c.digits; }

class ReplyReaderErrorTableTest : public ReplyReaderTest,
                                  public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ReplyReaderErrorTableTest, CheckedReadTranslatesTheErrorNumber) {
  const ErrorCase& c = GetParam();
  // The read returns true even for an error number: a whole reply came. Whether the command was
  // carried out is told by accepted().
  EXPECT_TRUE(read(protocol::build_reply("000000" + c.digits + "\\x")));
  EXPECT_EQ(status(), c.status);
  EXPECT_EQ(run.ACK, 6);
  EXPECT_EQ(run.ST1, c.st1);
  EXPECT_EQ(run.ST2, c.st2);
  // ST2 alone separates success from refusal once ACK is 6. Error 09 gives ST1 0 but ST2 1, and is
  // refused.
  EXPECT_EQ(run.accepted(), c.st2 == 0);
}

// Many numbers pass straight into ST1 with ST2 1, such as 11 or 99. Others are mapped: 10 gives
// ST1 128, 40 gives 4, and 20 leaves ST1 at 0 and puts 129 in ST2. Numbers 67, 68 and 73 count as
// success, with both fields 0.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplyReaderErrorTableTest,
    ::testing::Values(ErrorCase{"00", "006000000", 0, 0}, ErrorCase{"05", "006005001", 5, 1},
                      ErrorCase{"08", "006008001", 8, 1}, ErrorCase{"09", "006000001", 0, 1},
                      ErrorCase{"10", "006128001", 128, 1}, ErrorCase{"11", "006011001", 11, 1},
                      ErrorCase{"16", "006001001", 1, 1}, ErrorCase{"17", "006000001", 0, 1},
                      ErrorCase{"18", "006016001", 16, 1}, ErrorCase{"19", "006016001", 16, 1},
                      ErrorCase{"20", "006000129", 0, 129}, ErrorCase{"21", "006021001", 21, 1},
                      ErrorCase{"30", "006000129", 0, 129}, ErrorCase{"31", "006031001", 31, 1},
                      ErrorCase{"32", "006000001", 0, 1}, ErrorCase{"33", "006033001", 33, 1},
                      ErrorCase{"34", "006000017", 0, 17}, ErrorCase{"35", "006000129", 0, 129},
                      ErrorCase{"39", "006000129", 0, 129}, ErrorCase{"40", "006004001", 4, 1},
                      ErrorCase{"41", "006000001", 0, 1}, ErrorCase{"47", "006000001", 0, 1},
                      ErrorCase{"48", "006000129", 0, 129}, ErrorCase{"49", "006000001", 0, 1},
                      ErrorCase{"50", "006000001", 0, 1}, ErrorCase{"51", "006000129", 0, 129},
                      ErrorCase{"52", "006000129", 0, 129}, ErrorCase{"53", "006000001", 0, 1},
                      ErrorCase{"57", "006000001", 0, 1}, ErrorCase{"58", "006058001", 58, 1},
                      ErrorCase{"61", "006061001", 61, 1}, ErrorCase{"62", "006064001", 64, 1},
                      ErrorCase{"63", "006063001", 63, 1}, ErrorCase{"64", "006000001", 0, 1},
                      ErrorCase{"66", "006066001", 66, 1}, ErrorCase{"67", "006000000", 0, 0},
                      ErrorCase{"68", "006000000", 0, 0}, ErrorCase{"69", "006000001", 0, 1},
                      ErrorCase{"70", "006000005", 0, 5}, ErrorCase{"71", "006000001", 0, 1},
                      ErrorCase{"72", "006000001", 0, 1}, ErrorCase{"73", "006000000", 0, 0},
                      ErrorCase{"74", "006016001", 16, 1}, ErrorCase{"75", "006016001", 16, 1},
                      ErrorCase{"76", "006076001", 76, 1}, ErrorCase{"99", "006099001", 99, 1},
                      // The digits as a decimal number: a leading blank skipped, any
                      // non-digit ending it, a sign included.
                      ErrorCase{" 5", "006005001", 5, 1}, ErrorCase{"5x", "006005001", 5, 1},
                      ErrorCase{"xx", "006000000", 0, 0}, ErrorCase{"-1", "006000000", 0, 0},
                      ErrorCase{"+7", "006000000", 0, 0}),
    [](const auto& info) { return "Error" + testing::param_name(info.param.digits); });

TEST_F(ReplyReaderTest, PlainReadIgnoresTheErrorDigits) {
  // With flag 0 the digits are stored but not translated. The same reply read with flag 1 would
  // give \"006128001\".
  EXPECT_TRUE(read(protocol::build_reply("00000010\\x"), 0));
  EXPECT_EQ(status(), "006000000");
  EXPECT_EQ(run.ST1, 0);
  EXPECT_EQ(run.ST2, 0);
  EXPECT_EQ(run.reply(), kDc4Stx + "00000010\\x");
}

TEST_F(ReplyReaderTest, ShortReplyHasNoErrorDigitsToRead) {
  // Four data digits fill positions 2 to 5, so positions 8 and 9 lie past the end. The reader must
  // not take stale buffer contents for an error number, and the result is success.
  EXPECT_TRUE(read(protocol::build_reply("0000")));
  EXPECT_EQ(run.reply(), kDc4Stx + "0000");
  EXPECT_EQ(status(), "006000000");
}

TEST_P(ReplyReaderModeTest, NakRefusesAndKeepsSt1) {
  run.ST1 = 77;
  EXPECT_TRUE(read("\x15"));
  EXPECT_EQ(status(), "021");
  EXPECT_EQ(run.ACK, 21);
  EXPECT_EQ(run.ST1, 77);
  EXPECT_EQ(run.ST2, 1);
  EXPECT_EQ(run.reply(), "");
  EXPECT_EQ(run.exchange.reply_length, 0u);
  EXPECT_FALSE(run.accepted());
}

TEST_F(ReplyReaderTest, NakInsideTheReplyEndsTheRead) {
  // The literal is split after \x15 because a hex escape takes in every hex digit that follows it;
  // joined, the zeros would become part of the escape.
  EXPECT_TRUE(read(kDc4Stx + "000\x15"
                             "00000\x03\x00\x00"));
  EXPECT_EQ(status(), "021");
  // DC4, STX and three zeros came before the NAK, and four of those five bytes remain.
  EXPECT_EQ(run.reply(), kDc4Stx + "00");  // the last stored byte is cut as ever
}

TEST_P(ReplyReaderModeTest, EtxBeforeStxStoresNothing) {
  // The explicit length keeps the two zero check bytes, which would otherwise end the string. The
  // read returns true, yet ACK 0 keeps the command from counting as accepted.
  EXPECT_TRUE(read(std::string("\x03\x00\x00", 3)));
  EXPECT_EQ(status(), "000000000");
  EXPECT_EQ(run.ACK, 0);
  EXPECT_EQ(run.ST1, 0);
  EXPECT_EQ(run.ST2, 0);
  EXPECT_EQ(run.reply(), "");
  EXPECT_FALSE(run.accepted());
}

// --- Time-outs ----------------------------------------------------------------

TEST_P(ReplyReaderModeTest, SilenceTimesOutAfterFortySecondsLeavingTheTripleAlone) {
  printer.answer("00");
  ASSERT_TRUE(exchange(run, "25", 1));
  ASSERT_TRUE(run.accepted());

  printer.silence();
  EXPECT_FALSE(send_and_read());
  const std::uint64_t waited = pc.now_ns() - read_started_ns;
  EXPECT_GT(waited, 40 * kSecond);
  EXPECT_LE(waited, 40 * kSecond + 110 * kMs);
  EXPECT_TRUE(run.exchange.reply_timed_out);
  EXPECT_EQ(status(), "006016001");
  EXPECT_EQ(run.ACK, 6);
  EXPECT_EQ(run.ST1, 0);
  EXPECT_EQ(run.ST2, 0);
  EXPECT_FALSE(run.accepted());
  EXPECT_TRUE(pc.interrupts_enabled());

  // The next read starts afresh.
  printer.answer("00");
  EXPECT_TRUE(exchange(run, "25", 1));
  EXPECT_FALSE(run.exchange.reply_timed_out);
}

TEST_F(ReplyReaderTest, AReplyStoppingBeforeEtxKeepsWhatCame) {
  EXPECT_FALSE(read(kDc4Stx + "000000"));
  EXPECT_EQ(run.reply(), kDc4Stx + "000000");
  EXPECT_EQ(run.exchange.reply_length, 8u);
  EXPECT_EQ(status(), "006016001");
}

// The time-out counts the silence of the whole read, however it is spread.
struct SpreadCase {
  const char* name;
  std::uint64_t first_delay_ns;  // before the printer starts answering
  std::string raw;
  bool timed_out;
};
void PrintTo(const SpreadCase& c, std::ostream* os) { *os << c.name; }

class ReplyReaderSpreadTest : public ReplyReaderTest,
                              public ::testing::WithParamInterface<SpreadCase> {};

TEST_P(ReplyReaderSpreadTest, SilenceAddsUpOverTheReply) {
  const SpreadCase& c = GetParam();
  EXPECT_EQ(read(c.raw, 1, c.first_delay_ns), !c.timed_out);
  EXPECT_EQ(run.exchange.reply_timed_out, c.timed_out);
  if (c.timed_out) {
    const std::uint64_t elapsed = pc.now_ns() - read_started_ns;
    EXPECT_GT(elapsed, 40 * kSecond);
    EXPECT_LT(elapsed, 40 * kSecond + 200 * kMs);
    EXPECT_EQ(status(), "006016001");
  } else {
    EXPECT_EQ(status(), "006000000");
  }
}

// In LateThenCutShort 30 s of silence come before the first byte, so only about 10 s more are
// allowed after the last one: the read ends just past 40 s, not at 70 s. The other two cases start
// answering 200 ms before and after the limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyReaderSpreadTest,
    ::testing::Values(SpreadCase{"LateButWhole", 39'800 * kMs, protocol::build_reply("00000000"),
                                 false},
                      SpreadCase{"LateThenCutShort", 30 * kSecond, kDc4Stx + "0000", true},
                      SpreadCase{"TooLate", 40'200 * kMs, protocol::build_reply("00000000"), true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Long replies, check bytes, over-long replies ----------------------------

// About a second of bytes back to back: a reader that slept blindly with
// interrupts off would let the 16-byte FIFO overrun.
TEST_P(ReplyReaderModeTest, LongReplyAtLineSpeedLosesNothing) {
  // Each number has seven digits and a backslash, eight bytes in all, and no two are equal. A byte
  // lost or repeated anywhere therefore breaks the comparison. 149 of them make 1,192 bytes, cut
  // to 1,190.
  std::string data;
  for (int i = 0; data.size() < 1'190; ++i) data += std::to_string(1'000'000 + i * 7919) + "\\";
  data.resize(1'190);
  printer.answer_data(data);
  EXPECT_TRUE(exchange(run, "2F", 0));
  EXPECT_EQ(run.reply(), kDc4Stx + std::string(testing::kReplyHeader) + data);
  EXPECT_EQ(status(), "006000000");
  expect_next_exchange_clean();
}

// Check bytes of the value NAK: left on the line they would refuse the next
// command.
TEST_P(ReplyReaderModeTest, CheckBytesAreTakenOffTheLine) {
  EXPECT_TRUE(read(kDc4Stx + "00000000\\A\x03\x15\x15"));
  EXPECT_EQ(run.reply(), kDc4Stx + "00000000\\A");
  EXPECT_EQ(status(), "006000000");
  expect_next_exchange_clean();
}

struct CheckByteCase {
  const char* name;
  std::uint64_t delay_ns;  // from the reply's ETX to its check bytes
  bool present;
};
void PrintTo(const CheckByteCase& c, std::ostream* os) { *os << c.name; }

class ReplyReaderCheckByteTest
    : public ReplyReaderTest,
      public ::testing::WithParamInterface<std::tuple<CheckByteCase, int>> {};

TEST_P(ReplyReaderCheckByteTest, LateOrMissingCheckBytes) {
  const auto& [c, mode] = GetParam();
  run.IMODOESCRITA = static_cast<std::int16_t>(mode);
  const std::string head = kDc4Stx + "00000000\\A\x03";
  // The frame is written out by hand up to its ETX, so that the check bytes can be sent separately
  // or left out.
  printer_sends(head, 0);
  if (c.present) printer_sends("\x15\x15", c.delay_ns);
  // The head is 13 bytes; at no more than 1.1 ms each that is 14.3 ms, so with the 250 ms
  // allowance the whole read must end within about 264 ms. This leaves room for check bytes that
  // are 60 ms late.
  const std::uint64_t start = pc.now_ns();
  EXPECT_TRUE(LERETORNOIMPRESSORATORVI(run, 1));
  // Missing check bytes do not spoil a reply: once the ETX has come it is stored and translated as
  // usual.
  EXPECT_EQ(run.reply(), kDc4Stx + "00000000\\A");
  EXPECT_EQ(status(), "006000000");
  // Waiting for a missing check byte is bounded.
  EXPECT_LT(pc.now_ns() - start, head.size() * 1'100'000 + 250 * kMs);
  expect_next_exchange_clean();
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplyReaderCheckByteTest,
                         ::testing::Combine(::testing::Values(CheckByteCase{"Late", 60 * kMs, true},
                                                              CheckByteCase{"Missing", 0, false}),
                                            ::testing::Values(0, 1)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  mode_name(std::get<1>(info.param));
                         });

// At most 1378 bytes from STX to ETX are kept. A longer reply is read to its
// end but taken as not carried out; nothing of it is left on the line.
struct LengthCase {
  std::size_t frame_length;  // STX to ETX
  bool accepted;
};
void PrintTo(const LengthCase& c, std::ostream* os) { *os << "Frame" << c.frame_length; }

class ReplyReaderLengthTest : public ReplyReaderTest,
                              public ::testing::WithParamInterface<std::tuple<LengthCase, int>> {};

TEST_P(ReplyReaderLengthTest, OverLongRepliesAreRefused) {
  const auto& [c, mode] = GetParam();
  run.IMODOESCRITA = static_cast<std::int16_t>(mode);
  std::string body = "00000000\\";
  while (body.size() < c.frame_length - 2) body += static_cast<char>('a' + body.size() % 26);
  EXPECT_TRUE(read(protocol::build_reply(body)));
  EXPECT_EQ(run.accepted(), c.accepted);
  EXPECT_EQ(run.exchange.CRETORNOIMPRESSORA.back(), '\0');
  if (c.accepted) {
    EXPECT_EQ(status(), "006000000");
    EXPECT_EQ(run.reply(), kDc4Stx + body);
    EXPECT_EQ(run.exchange.reply_length, c.frame_length);
  } else {
    EXPECT_EQ(status(), "006000001");
    EXPECT_EQ(run.ACK, 6);
    EXPECT_EQ(run.ST1, 0);
    EXPECT_EQ(run.ST2, 1);
    EXPECT_EQ(run.exchange.reply_length, protocol::kMaxReplyFrame + 1);
    EXPECT_EQ(run.reply(), (kDc4Stx + body).substr(0, protocol::kMaxReplyFrame + 1));
  }
  expect_next_exchange_clean();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyReaderLengthTest,
    ::testing::Combine(::testing::Values(LengthCase{protocol::kMaxReplyFrame, true},
                                         LengthCase{protocol::kMaxReplyFrame + 1, false},
                                         LengthCase{3'000, false}),
                       ::testing::Values(0, 1)),
    [](const auto& info) {
      return "Frame" + std::to_string(std::get<0>(info.param).frame_length) +
             mode_name(std::get<1>(info.param));
    });

// A line that keeps sending and never brings an ETX (noise before any STX,
// or a reply that runs on) ends the read once kMaxReplyBytes bytes have
// come, as a time-out: long before the bytes stop, without a translation.
TEST_P(ReplyReaderModeTest, ALineThatNeverStopsSendingEndsTheRead) {
  const std::size_t endless = kMaxReplyBytes + 4'000;
  const std::string starts[] = {"", kDc4Stx + "000000"};
  for (const std::string& start : starts) {
    printer.answer("00");
    ASSERT_TRUE(exchange(run, "25", 1));
    std::string noise = start;
    while (noise.size() < endless) noise += static_cast<char>(0xA0 + noise.size() % 0x50);
    EXPECT_FALSE(read(noise));
    const std::uint64_t char_ns = 1'041'667;
    EXPECT_LT(pc.now_ns() - read_started_ns, (kMaxReplyBytes + 100) * char_ns);
    EXPECT_TRUE(run.exchange.reply_timed_out);
    EXPECT_EQ(status(), "006016001");
    EXPECT_EQ(run.ACK, 6);
    EXPECT_EQ(run.ST2, 0);
    EXPECT_FALSE(run.accepted());
    EXPECT_TRUE(pc.interrupts_enabled());
    EXPECT_LE(run.exchange.reply_length, protocol::kMaxReplyFrame + 1);
    // The rest of the noise goes by; the next exchange (the next round, or
    // the one below) is read cleanly.
    pc.advance_ns(5'000 * char_ns);
  }
  printer.answer("00");
  EXPECT_TRUE(exchange(run, "25", 1));
}

// --- One whole exchange ------------------------------------------------------

TEST_F(ReplyReaderTest, ExchangeIsTrueOnlyWhenAccepted) {
  printer.answer("00");
  EXPECT_TRUE(exchange(run, "25", 1));
  printer.answer("10");
  EXPECT_FALSE(exchange(run, "25", 1));
  printer.nak();
  EXPECT_FALSE(exchange(run, "25", 1));
  printer.silence();
  EXPECT_FALSE(exchange(run, "25", 1));
  EXPECT_TRUE(run.exchange.reply_timed_out);
  EXPECT_FALSE(exchange(run, std::string(300, 'A'), 1));
  EXPECT_EQ(status(), "006000001");
}

}  // namespace
}  // namespace tamiro
