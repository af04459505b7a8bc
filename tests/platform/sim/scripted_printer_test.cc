/*
 * Drives a scripted printer through the registers of a simulated COM1 and checks both ends: what
 * the printer records of the bytes it gets, and what it puts back on the line and when. The send
 * helper writes bytes at a fixed pace, the printer cuts them into frames and takes the next script
 * step for each, and the collect helper polls the reply out until the line falls quiet. Time is
 * the PC's simulated clock, shared by both ends, so times can be compared to the nanosecond. The
 * reply has to be read as it comes, since the receive FIFO is far shorter than a long reply.
 */
#include "tests/support/scripted_printer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/uart16550.h"
#include "platform/sim/simulated_pc.h"
#include "tests/support/temp_dir.h"
#include "wire/protocol.h"

namespace tamiro::testing {
namespace {

using namespace uart;

// One character at 9600 8N1 is 10 bits with start and stop: 10 / 9600 s = 1,041,666.7 ns, rounded
// up.
constexpr std::uint64_t kCharNs = 1'041'667;
constexpr std::uint64_t kMs = 1'000'000;
constexpr std::uint16_t kCom1 = 0x3F8;

// COM1 wired to a scripted printer, and the exchange done as the direct
// mode of the program does it: a byte every 2 ms while CTS is up, then
// polling the line status with 100 ms waits.
class ScriptedPrinterTest : public ::testing::Test {
 protected:
  ScriptedPrinterTest() : pc(dir.path()) { pc.attach(0, printer); }

  bool cts() { return pc.port_in(kCom1 + UART_MSR) & UART_MSR_CTS; }

  // Sends `bytes` and lets the last one reach the far end.
  void send(std::string_view bytes) {
    // The 2 ms gap is longer than a character time, so the transmitter is idle at each write and,
    // from time 0, byte n arrives at 2n ms + kCharNs. CTS is not looked at here, so a test can
    // send while it is down.
    for (char c : bytes) {
      pc.delay_ms(2);
      pc.port_out(kCom1 + UART_TX, static_cast<std::uint8_t>(c));
    }
    // Without this the last byte would still be on the line, and the printer would not yet have a
    // whole frame.
    pc.advance_ns(kCharNs);
  }

  // Everything that arrives until `quiet_ms` pass without a byte.
  std::string collect(unsigned quiet_ms = 200) {
    std::string got;
    for (;;) {
      if (!(pc.port_in(kCom1 + UART_LSR) & UART_LSR_DR)) {
        // The wait ends as soon as a byte is in. If the second look at the line status still finds
        // none, the quiet time has run out and the reply is over, so each call leaves the clock at
        // least `quiet_ms` past the last byte.
        pc.wait_for_receive(0, quiet_ms);
        if (!(pc.port_in(kCom1 + UART_LSR) & UART_LSR_DR)) return got;
      }
      got.push_back(static_cast<char>(pc.port_in(kCom1 + UART_RX)));
    }
  }

  // Order matters: `pc` is built from the directory's path, and being declared last it is
  // destroyed before the printer attached to it.
  TempDir dir;
  ScriptedPrinter printer;
  SimulatedPc pc;
};

TEST_F(ScriptedPrinterTest, CutsAFrameAndAnswersWithAnErrorFreeReply) {
  const std::string frame = protocol::build_frame("1234", "130");
  send(frame);
  ASSERT_EQ(printer.frames().size(), 1u);
  const ReceivedFrame& f = printer.frames()[0];
  EXPECT_EQ(f.bytes, frame);
  EXPECT_EQ(f.id, "1234");
  EXPECT_EQ(f.text, "130");
  EXPECT_TRUE(f.checksum_ok);
  EXPECT_EQ(f.at_ns, 22 * kMs + kCharNs) << "the last byte left at 22 ms";
  EXPECT_EQ(printer.raw(), frame);
  // STX, 4 of id, 3 of text, ETX and 2 check bytes make 11, which at 2 ms each puts the last write
  // at 22 ms.
  ASSERT_EQ(printer.bytes().size(), 11u);
  EXPECT_EQ(printer.bytes()[0].at_ns, 2 * kMs + kCharNs);

  // The check bytes are the sum from STX to ETX, high byte first: 0x02 + 8 * 0x30 + 0x03 = 0x185.
  // The leading 0x14 is not counted. The literal is split so that the zeros are not read as part
  // of the \x02 escape.
  EXPECT_EQ(collect(), std::string("\x14\x02"
                                   "00000000\x03\x01\x85",
                                   13));
  EXPECT_EQ(ScriptedPrinter::reply("00"), protocol::build_reply("00000000"));
}

TEST_F(ScriptedPrinterTest, ReplyComesAtLineSpeedAfterTheStepsDelay) {
  printer.answer_raw("xyz", 50 * kMs);
  send(protocol::build_frame("0000", ""));
  std::uint64_t frame_end = printer.frames().at(0).at_ns;
  pc.wait_for_receive(0, 1000);
  EXPECT_EQ(pc.now_ns(), frame_end + 50 * kMs + kCharNs);
  // The wait stopped at the first byte, so two more character times bring in the other two.
  pc.advance_ns(2 * kCharNs);
  EXPECT_EQ(collect(), "xyz");
}

TEST_F(ScriptedPrinterTest, ChecksFramesSumsAndStillAnswers) {
  std::string bad = protocol::build_frame("0000", "25");
  bad.back() = static_cast<char>(bad.back() ^ 0x01);
  send(bad);
  ASSERT_EQ(printer.frames().size(), 1u);
  EXPECT_FALSE(printer.frames()[0].checksum_ok);
  EXPECT_EQ(collect(), ScriptedPrinter::reply("00"));
}

TEST_F(ScriptedPrinterTest, CheckBytesMayLookLikeControlBytes) {
  // STX + "0000" + "~~B" + ETX sums to 0x0203: check bytes STX and ETX.
  const std::string frame = protocol::build_frame("0000", "~~B");
  ASSERT_EQ(frame.substr(frame.size() - 2), std::string("\x02\x03", 2));
  send(frame);
  // A printer that took the check bytes for the start of a new frame would lose or garble this
  // second one.
  send(protocol::build_frame("0000", "2"));
  EXPECT_EQ(printer.texts(), (std::vector<std::string>{"~~B", "2"}));
}

TEST_F(ScriptedPrinterTest, BytesOutsideFramesAreRecordedButMakeNoFrame) {
  send("noise\x03");
  EXPECT_TRUE(printer.frames().empty());
  EXPECT_EQ(collect(), "") << "nothing to answer";
  // A frame given up half way is begun again by the next STX.
  send(protocol::build_frame("1111", "1D").substr(0, 6));
  send(protocol::build_frame("2222", "1E"));
  ASSERT_EQ(printer.frames().size(), 1u);
  EXPECT_EQ(printer.frames()[0].id, "2222");
  EXPECT_EQ(printer.frames()[0].text, "1E");
  // The stray bytes, the abandoned STX + "1111" + "1", and the full frame of 1 + 4 + 2 + 1 + 2
  // bytes.
  EXPECT_EQ(printer.bytes().size(), 6u + 6u + 10u);
}

TEST_F(ScriptedPrinterTest, FollowsTheScriptStepByStep) {
  printer.answer("05", "\\abc").nak().silence().answer_data("data");
  EXPECT_EQ(printer.pending_steps(), 4u);
  std::vector<std::string> replies;
  for (const char* text : {"A", "B", "C", "D", "E"}) {
    send(protocol::build_frame("0000", text));
    replies.push_back(collect());
  }
  EXPECT_EQ(printer.texts(), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
  // Four steps answer the first four frames in order. The fifth finds the script used up and gets
  // the error-free reply.
  EXPECT_EQ(replies, (std::vector<std::string>{protocol::build_reply("00000005\\abc"), "\x15", "",
                                               protocol::build_reply("000000data"),
                                               ScriptedPrinter::reply("00")}));
  EXPECT_EQ(printer.pending_steps(), 0u);
}

TEST_F(ScriptedPrinterTest, LongReplyArrivesWholeWhenPolled) {
  std::string data(1300, 'd');
  printer.answer_data(data);
  send(protocol::build_frame("0000", "2F"));
  std::string got = collect();
  // The reply is 1311 bytes against a 16-byte FIFO, so comparing it whole shows that polling kept
  // up.
  EXPECT_EQ(got, protocol::build_reply("000000" + data));
  EXPECT_EQ(pc.port_in(kCom1 + UART_LSR) & UART_LSR_OE, 0) << "no byte lost";
}

TEST_F(ScriptedPrinterTest, CtsAndDsrStartUpAndFollowTheTest) {
  EXPECT_EQ(pc.port_in(kCom1 + UART_MSR) & (UART_MSR_CTS | UART_MSR_DSR),
            UART_MSR_CTS | UART_MSR_DSR);
  printer.set_dsr(false);
  EXPECT_EQ(pc.port_in(kCom1 + UART_MSR) & UART_MSR_DSR, 0);
  printer.hold_cts_low(150 * kMs);
  EXPECT_FALSE(cts());
  pc.delay_ms(149);
  EXPECT_FALSE(cts());
  pc.delay_ms(1);
  EXPECT_TRUE(cts());
}

TEST_F(ScriptedPrinterTest, OverlappingHoldsEndWithTheLast) {
  printer.hold_cts_low(100 * kMs);
  pc.delay_ms(50);
  printer.hold_cts_low(100 * kMs);
  // Now at 110 ms: the first hold ended at 100 ms, but the second runs from 50 to 150 ms.
  pc.delay_ms(60);
  EXPECT_FALSE(cts()) << "the first hold's end does not raise it";
  pc.delay_ms(40);
  EXPECT_TRUE(cts());
}

TEST_F(ScriptedPrinterTest, DropsCtsAfterCountedBytes) {
  printer.drop_cts_after(3, 300 * kMs);
  send("ab");
  EXPECT_TRUE(cts());
  send("c");
  EXPECT_FALSE(cts()) << "down when the third byte is in";
  pc.delay_ms(299);
  EXPECT_FALSE(cts());
  pc.delay_ms(1);
  EXPECT_TRUE(cts());
}

TEST_F(ScriptedPrinterTest, StepCanHoldCtsLowAfterTheFrame) {
  printer.step(ScriptStep{ScriptedPrinter::reply("00"), 0, 500 * kMs});
  send(protocol::build_frame("0000", "1"));
  EXPECT_FALSE(cts());
  EXPECT_EQ(collect(), ScriptedPrinter::reply("00"));
  const std::uint64_t frame_end = printer.frames().at(0).at_ns;
  // The hold counts from the end of the frame. Collecting 13 bytes and 200 ms of quiet took about
  // 214 ms of the 500, so the unsigned subtraction cannot wrap, and the jump lands 1 ns before CTS
  // rises.
  pc.advance_ns(frame_end + 500 * kMs - 1 - pc.now_ns());
  EXPECT_FALSE(cts());
  pc.advance_ns(1);
  EXPECT_TRUE(cts());
}

TEST_F(ScriptedPrinterTest, SeesTheDtrAndRtsOutputs) {
  EXPECT_TRUE(printer.dtr());
  EXPECT_TRUE(printer.rts());
  pc.port_out(kCom1 + UART_MCR, UART_MCR_DTR | UART_MCR_OUT2);
  EXPECT_TRUE(printer.dtr());
  EXPECT_FALSE(printer.rts());
}

TEST_F(ScriptedPrinterTest, SendsUnprompted) {
  printer.send("hi", 10 * kMs);
  pc.wait_for_receive(0, 100);
  EXPECT_EQ(pc.now_ns(), 10 * kMs + kCharNs);
  EXPECT_EQ(collect(), "hi");
}

}  // namespace
}  // namespace tamiro::testing
