// The printer layer alone, on a serial link of its own (no Run): a send and
// a read return their outcome and write no file of the application's; the
// interrupts are left disabled exactly where the caller writes the status
// before enabling them. The front's routines that write Status.txt from
// these outcomes are tested with the sender and the reader.
#include "printer/printer_exchange.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "link/serial_link.h"
#include "platform/sim/simulated_pc.h"
#include "printer/reply_reader.h"
#include "printer/sender.h"
#include "tests/support/scripted_printer.h"
#include "tests/support/temp_dir.h"
#include "wire/protocol.h"

namespace tamiro {
namespace {

constexpr std::uint64_t kSecond = 1'000'000'000;

class PrinterExchangeAloneTest : public ::testing::Test {
 protected:
  PrinterExchangeAloneTest() : pc(dir.path()), link(pc, port, mode), exchange(link) {
    pc.attach(0, printer);
  }

  // Neither file of the application's was written (the line's state file
  // of the frames sent is the layer's own).
  void expect_no_file_written() {
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "Status.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "Retorno.txt"));
  }

  testing::TempDir dir;
  testing::ScriptedPrinter printer;
  SimulatedPc pc;
  std::int16_t port = 0;
  std::int16_t mode = 1;
  SerialLink link;
  PrinterExchange exchange;
};

TEST_F(PrinterExchangeAloneTest, AReadReturnsTheRawTripleAndKeepsTheInterruptsOff) {
  printer.answer("10", "\\DATA");
  const SendOutcome sent = send_text(exchange, "25");
  EXPECT_TRUE(sent.sent);
  EXPECT_TRUE(sent.status.empty());
  EXPECT_EQ(exchange.IRETORNO, 1);
  EXPECT_FALSE(pc.interrupts_enabled());

  const ReplyOutcome read = read_reply(exchange, kCheckedRead);
  EXPECT_FALSE(read.timed_out);
  EXPECT_EQ(read.iACK, 6);
  EXPECT_EQ(read.iST1, 10);  // the printer's number: the front translates it
  EXPECT_EQ(read.iST2, 1);
  EXPECT_EQ(exchange.reply(), "\x14\x02" + std::string(testing::kReplyHeader) + "10\\DATA");
  EXPECT_FALSE(pc.interrupts_enabled()) << "the caller writes the status first";
  expect_no_file_written();

  const StatusTriple triple = translate_status(read.iACK, read.iST1, read.iST2);
  EXPECT_EQ(triple.text, "006128001");
  EXPECT_FALSE(triple.refused);
}

TEST_F(PrinterExchangeAloneTest, ATimedOutReadSaysSoAndTranslatesNothing) {
  printer.silence();
  ASSERT_TRUE(send_text(exchange, "25").sent);
  const ReplyOutcome read = read_reply(exchange, kCheckedRead);
  EXPECT_TRUE(read.timed_out);
  EXPECT_TRUE(exchange.reply_timed_out);
  EXPECT_FALSE(pc.interrupts_enabled());
  expect_no_file_written();
}

TEST_F(PrinterExchangeAloneTest, ANakIsRefusedWithItsOwnText) {
  printer.nak();
  ASSERT_TRUE(send_text(exchange, "25").sent);
  const ReplyOutcome read = read_reply(exchange, kCheckedRead);
  const StatusTriple triple = translate_status(read.iACK, read.iST1, read.iST2);
  EXPECT_TRUE(triple.refused);
  EXPECT_EQ(triple.ACK, 21);
  EXPECT_EQ(triple.ST2, 1);
  EXPECT_EQ(triple.text, kStatusRefused);
}

// A frame that does not go out names the status it ends in; the interrupts
// are left disabled only where the send had disabled them (CTS kept down).
TEST_F(PrinterExchangeAloneTest, AFrameNotSentNamesItsStatus) {
  {
    SCOPED_TRACE("too long");
    const SendOutcome sent = send_text(exchange, std::string(protocol::kMaxCommandText + 1, 'A'));
    EXPECT_FALSE(sent.sent);
    EXPECT_EQ(sent.status, kStatusNotDone);
    EXPECT_FALSE(sent.interrupts_off);
    EXPECT_TRUE(pc.interrupts_enabled());
  }
  {
    SCOPED_TRACE("CTS kept down");
    printer.hold_cts_low(10 * kSecond);
    const SendOutcome sent = send_text(exchange, "130");
    EXPECT_FALSE(sent.sent);
    EXPECT_EQ(sent.status, kStatusNoAnswer);
    EXPECT_TRUE(sent.interrupts_off);
    EXPECT_FALSE(pc.interrupts_enabled());
    pc.enable_interrupts();
  }
  {
    SCOPED_TRACE("no port");
    port = 7;
    const SendOutcome sent = send_text(exchange, "130");
    EXPECT_FALSE(sent.sent);
    EXPECT_EQ(sent.status, kStatusNoAnswer);
    EXPECT_FALSE(sent.interrupts_off);
    EXPECT_TRUE(pc.interrupts_enabled());
  }
  EXPECT_EQ(exchange.IRETORNO, 0);
  expect_no_file_written();
}

}  // namespace
}  // namespace tamiro
