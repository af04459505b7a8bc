// Random and truncated input through the printer's line and its command
// table: nothing may crash, every frame gets a well-formed reply or a NAK,
// a refused command changes nothing, and the registers stay balanced.
// The generator is seeded, so a failure names a reproducible text.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "emulator/line.h"
#include "emulator/printer_state.h"
#include "emulator/state_codec.h"
#include "emulator/text_format.h"
#include "wire/protocol.h"

namespace tamiro::emulator {
namespace {

// Checks the layout of a reply and returns what is wrong with it ("" when
// nothing): DC4, STX, the header, ETX only before the two check bytes, no
// NAK or NUL inside, a good sum, and no more than the reader keeps.
std::string reply_problem(const std::string& reply) {
  if (reply.size() < 11) return "shorter than the smallest reply";
  if (reply[0] != '\x14' || reply[1] != '\x02') return "does not start with DC4 STX";
  std::size_t etx = reply.size() - 3;
  if (reply[etx] != '\x03') return "no ETX before the check bytes";
  for (std::size_t i = 1; i < etx; ++i) {
    char c = reply[i];
    if (c == '\x03' || c == '\x15' || c == '\0') return "a control byte at " + std::to_string(i);
  }
  std::uint16_t sum = protocol::checksum(std::string_view(reply).substr(1, etx));
  if (static_cast<unsigned char>(reply[etx + 1]) != (sum >> 8) ||
      static_cast<unsigned char>(reply[etx + 2]) != (sum & 0xFF)) {
    return "a wrong sum";
  }
  if (etx - 1 > protocol::kMaxReplyFrame) return "longer than the reader keeps";
  return "";
}

// Command texts that the state machine carries out, to take it deep into
// a day: the day, coupons with items, discounts, payments, closings,
// cancellations, vouchers, reports and reads.
std::vector<std::string> valid_texts() {
  auto sale = [](std::string_view price9, std::string_view qty7, std::string_view tax) {
    return "14" + pad_right("7890000000001", 13) + pad_right("ITEM", 29) + " " +
           std::string(price9) + std::string(qty7) + "000000000000" + std::string(tax) + "0";
  };
  return {
      "121             ",
      "130",
      sale("000001500", "0002000", "01"),
      sale("999999999", "9999999", "02"),
      sale("000000010", "0000001", "14"),
      "18"
      "000"
      "00000100"
      "00000"
      "0",
      "18"
      "000000000000"
      "1000"
      "1",
      "1A",
      "35001" + std::string(22, ' '),
      "1B"
      "000000000100"
      "00000"
      "0",
      "1B"
      "000000000000"
      "00500"
      "3",
      "1B"
      "999999999999"
      "00000"
      "2",
      "1B"
      "000000000000"
      "09999"
      "1",
      "15"
      "01"
      "000000001000"
      "0",
      "15"
      "02"
      "999999999999"
      "0",
      "1600" + std::string(168, ' '),
      "160" + std::string(168, ' '),
      "1D",
      "1E",
      "131",
      "2B0" + pad_right("LINHA", 42),
      "29"
      "02"
      "01"
      "000000001500"
      "0" +
          std::string(13, ' '),
      "105" + pad_right("VALE", 15),
      "26",
      "30" + std::string(80, ' '),
      "081",
      "080",
      "241             ",
      "240             ",
      "2A0" + pad_right("RELATORIO", 42),
      "2C",
      "2D0",
      "2D1",
      "25",
      "2E",
      "2F",
      "34001",
      "34072",
      "28"
      "010124"
      "311224"
      "0000"
      "0000"
      "0",
      "28"
      "000000"
      "000000"
      "0001"
      "9999"
      "1",
      "221             ",
  };
}

class RobustnessTest : public ::testing::Test {
 protected:
  std::string random_text() {
    static const std::string kAlphabet = "0123456789          ABZaz\\|-\x02\x03\x15\x7F\xFF";
    std::uniform_int_distribution<int> pick(0, 9);
    const std::vector<std::string>& valid = valid_;
    std::string text;
    switch (pick(random_)) {
      case 0:
      case 1:
      case 2: {  // a valid text as it is
        text = valid[std::uniform_int_distribution<std::size_t>(0, valid.size() - 1)(random_)];
        break;
      }
      case 3:
      case 4: {  // a valid text cut short
        text = valid[std::uniform_int_distribution<std::size_t>(0, valid.size() - 1)(random_)];
        text.resize(std::uniform_int_distribution<std::size_t>(0, text.size())(random_));
        break;
      }
      case 5:
      case 6: {  // a valid text with some characters changed
        text = valid[std::uniform_int_distribution<std::size_t>(0, valid.size() - 1)(random_)];
        int changes = std::uniform_int_distribution<int>(1, 4)(random_);
        for (int k = 0; k < changes && !text.empty(); ++k) {
          std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(random_);
          text[at] = kAlphabet[std::uniform_int_distribution<std::size_t>(
              0, kAlphabet.size() - 1)(random_)];
        }
        break;
      }
      default: {  // a command code and random characters of a random length
        text =
            valid[std::uniform_int_distribution<std::size_t>(0, valid.size() - 1)(random_)].substr(
                0, 2);
        std::size_t size =
            std::uniform_int_distribution<std::size_t>(0, protocol::kMaxCommandText)(random_);
        while (text.size() < size) {
          text.push_back(kAlphabet[std::uniform_int_distribution<std::size_t>(
              0, kAlphabet.size() - 1)(random_)]);
        }
        break;
      }
    }
    return text.substr(0, protocol::kMaxCommandText);
  }

  std::mt19937 random_{20240315};
  std::vector<std::string> valid_ = valid_texts();
  FiscalState state;
  VectorFiscalMemory memory;
  DateTime now{2024, 3, 15, 10, 30, 5};
};

TEST_F(RobustnessTest, RandomTextsNeverCrashOrLeaveAHalfDoneCommand) {
  // Short sessions, each from a new printer taken some way into a day by
  // texts that are carried out (the start of the day, a coupon of two items
  // with an item and a subtotal discount, paid and closed, then its linked
  // voucher with a line, closed), then random texts.
  const std::vector<std::string> script = {valid_[0],  valid_[1],  valid_[2],  valid_[2],
                                           valid_[5],  valid_[9],  valid_[13], valid_[15],
                                           valid_[19], valid_[20], valid_[16]};
  for (int session = 0; session < 160; ++session) {
    state = FiscalState{};
    memory = VectorFiscalMemory{};
    for (const FiscalRecord& r : factory_records(state.config, now)) memory.append(r);
    std::size_t prepared = std::uniform_int_distribution<std::size_t>(0, script.size())(random_);
    for (std::size_t k = 0; k < prepared; ++k) {
      ASSERT_EQ(execute(state, memory, script[k], now).error, error::kNone) << script[k];
    }
    for (int round = 0; round < 12; ++round) {
      std::string text = random_text();
      StateRows before = encode_state(state);
      std::size_t records = memory.size();
      Outcome out = execute(state, memory, text, now);
      std::string reply = reply_bytes(ReceivedFrame{"1234", text, text.size() + 8}, out);
      ASSERT_EQ(reply_problem(reply), "") << "the reply to \"" << printable(text) << "\"";
      if (!out.carried_out()) {
        ASSERT_EQ(encode_state(state), before)
            << "refused but changed: \"" << printable(text) << "\"";
        ASSERT_EQ(memory.size(), records);
        ASSERT_TRUE(out.printout.empty());
      }
      for (const std::string& line : out.printout.lines()) {
        ASSERT_LE(line.size(), kPaperColumns) << printable(text);
      }
      std::int64_t slots =
          std::accumulate(state.day.slots.begin(), state.day.slots.end(), std::int64_t{0});
      ASSERT_EQ(state.net_sales(), slots) << "after \"" << printable(text) << "\"";
    }
  }
}

TEST_F(RobustnessTest, RandomBytesOnTheLineGetAReplyOrANak) {
  FrameReceiver receiver;
  std::uint64_t at = 0;
  int naks = 0;
  for (int round = 0; round < 3000; ++round) {
    // A good frame, a frame with one byte damaged or cut short, or loose
    // bytes; after anything but a good frame the line falls silent for
    // longer than a frame may pause, so the next good frame must get through.
    std::string id = digits(round % 10000, 4);
    std::string text = random_text();
    std::replace(text.begin(), text.end(), '\x03', ' ');  // ETX would end the frame
    std::string bytes = protocol::build_frame(id, text);
    std::uniform_int_distribution<int> pick(0, 3);
    int kind = pick(random_);
    switch (kind) {
      case 0: {
        std::size_t k = std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(random_);
        bytes[k] = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random_));
        break;
      }
      case 1:
        bytes.resize(std::uniform_int_distribution<std::size_t>(0, bytes.size())(random_));
        break;
      case 2:
        bytes.clear();
        for (int k = 0; k < 300; ++k) {
          bytes.push_back(static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random_)));
        }
        break;
      default:
        break;
    }
    int frames = 0;
    for (char c : bytes) {
      at += 1'041'667;
      FrameReceiver::Event event = receiver.take(static_cast<std::uint8_t>(c), at);
      if (event == FrameReceiver::Event::kBadFrame) {
        ++naks;
      } else if (event == FrameReceiver::Event::kFrame) {
        ++frames;
        const ReceivedFrame& frame = receiver.frame();
        ASSERT_EQ(frame.id.size(), 4u);
        ASSERT_LE(frame.size, protocol::kMaxFrame);
        Outcome out = execute(state, memory, frame.text, now);
        ASSERT_EQ(reply_problem(reply_bytes(frame, out)), "") << printable(frame.text);
      }
    }
    if (kind == 3) {
      ASSERT_EQ(frames, 1) << "a good frame after silence: \"" << printable(text) << "\"";
      EXPECT_EQ(receiver.frame().id, id);
      EXPECT_EQ(receiver.frame().text, text);
      EXPECT_FALSE(receiver.inside_frame());
    } else {
      at += FrameReceiver::kDefaultGapNs + 1;
    }
  }
  EXPECT_GT(naks, 300) << "the damaged frames reached the checks";
}

}  // namespace
}  // namespace tamiro::emulator
