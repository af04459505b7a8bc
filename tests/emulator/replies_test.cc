// Every reply layout the translator reads (wire/reply_layouts.h), checked at
// the positions it reads them, in the buffer as its reply reader stores a
// reply: DC4 at 0, STX at 1, the header at 2-7, then the error digits or the
// data, up to (not including) ETX.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "emulator/line.h"
#include "emulator/printer_state.h"
#include "emulator/text_format.h"
#include "wire/protocol.h"
#include "wire/reply_layouts.h"

namespace tamiro::emulator {
namespace {

namespace layout = reply_layout;
namespace st = reply_layout::status;
namespace cfg = reply_layout::configuration;
namespace reg = reply_layout::registers;

std::string sale(std::string_view price9, std::string_view tax = "01") {
  return "14" + pad_right("7890000000001", 13) + pad_right("ITEM", 29) + " " + std::string(price9) +
         "0001000" + "000000000000" + std::string(tax) + "0";
}

class RepliesTest : public ::testing::Test {
 protected:
  // The reply as the reader stores it.
  std::string read(std::string_view text) {
    Outcome out = execute(state, memory, text, now);
    std::string reply = reply_bytes(ReceivedFrame{"1234", std::string(text), text.size() + 8}, out);
    EXPECT_EQ(reply[0], '\x14');
    EXPECT_EQ(reply[1], '\x02');
    std::size_t etx = reply.find('\x03');
    EXPECT_EQ(etx, reply.size() - 3) << "ETX only before the two check bytes";
    EXPECT_EQ(reply.find('\x15'), std::string::npos) << "no NAK inside a reply";
    EXPECT_LE(etx - 1, protocol::kMaxReplyFrame);
    return reply.substr(0, etx);
  }
  void ok(std::string_view text) { ASSERT_EQ(execute(state, memory, text, now).error, 0) << text; }

  // Field k of a reply: the text between the k-th and the (k+1)-th "\",
  // counting from position 0.
  static std::string field(const std::string& reply, std::size_t k) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < k; ++i) {
      start = reply.find('\\', start);
      if (start == std::string::npos) return "<missing>";
      ++start;
    }
    return reply.substr(start, reply.find('\\', start) - start);
  }

  FiscalState state;
  VectorFiscalMemory memory;
  DateTime now{2024, 3, 15, 9, 5, 7};
};

TEST_F(RepliesTest, StatusReplyPositions) {
  ok("121             ");
  std::string r = read("25");
  EXPECT_EQ(r.substr(st::kMechanismErrorAt, 10), "0\\3\\0\\0\\0\\")
      << "fault flags, day open, drawer, paper";
  EXPECT_EQ(r[st::kDayAt], st::kDayOpen);
  EXPECT_EQ(r.substr(st::kStateAt, 2), "1\\") << "idle: the state field is exactly 1";
  EXPECT_EQ(field(r, st::kStartOfDayField), "150324")
      << "start-of-day date after the 9th separator";
  EXPECT_EQ(field(r, st::kMovementDateField), "150324") << "movement date, field 11";
  EXPECT_EQ(field(r, st::kPaperLowField).substr(0, 1), "0") << "paper not near its end";
  EXPECT_EQ(field(r, st::kCooField).size(), st::kCooWidth);
  EXPECT_EQ(field(r, st::kCouponTotalField).size(), st::kCouponTotalWidth);
  EXPECT_EQ(field(r, st::kFieldCount - 1), "0001") << "the restarts, the last field";
  EXPECT_EQ(field(r, st::kFieldCount), "<missing>");
}

TEST_F(RepliesTest, StatusReplyReadCheckedCountsAsNoError) {
  // The drawer query reads "25" checked: positions 8-9 read as a number.
  std::string r = read("25");
  EXPECT_EQ(r.substr(layout::kErrorAt, layout::kErrorWidth), "0\\");
}

TEST_F(RepliesTest, StatusReplyTracksTheDevices) {
  state.paper_out = true;
  state.paper_low = true;
  state.mechanism_error = true;
  state.drawer_open = true;
  std::string r = read("25");
  EXPECT_EQ(r[st::kMechanismErrorAt], '1');
  EXPECT_EQ(r[st::kDayAt], st::kNoDay) << "day not open";
  EXPECT_EQ(r[st::kDrawerAt], '1');
  EXPECT_EQ(r[st::kPaperOutAt], '1');
  EXPECT_EQ(field(r, st::kStartOfDayField), "000000") << "no day: the start date reads as zero";
  EXPECT_EQ(field(r, st::kPaperLowField).substr(0, 1), "1");
}

TEST_F(RepliesTest, StatusStateFieldFollowsTheCoupon) {
  struct Step {
    std::string text;
    std::string state_field;
  };
  ok("121             ");
  std::vector<Step> steps = {
      {"130", "2"},
      {sale("000010000"), "2"},
      {"1B"
       "000000000100"
       "00000"
       "0",
       "4"},
      {"15"
       "01"
       "000000000500"
       "0",
       "8"},
      {"15"
       "01"
       "000000000500"
       "0",
       "8"},
      {"1600" + std::string(168, ' '), "1"},
      {"131", "20"},
      {"160" + std::string(168, ' '), "1"},
      {"240             ", "40"},
      {"2C", "1"},
  };
  for (const Step& step : steps) {
    ok(step.text);
    EXPECT_EQ(field(read("25"), st::kStateField), step.state_field) << "after " << step.text;
  }
}

TEST_F(RepliesTest, ConfigurationReplyPositions) {
  std::string r = read("2E");
  ASSERT_EQ(r.size(), cfg::kLength) << "positions 0 to 746, whatever the set-up holds";
  auto rate = [&](std::size_t k) {
    return r.substr(cfg::kTaxRatesAt + cfg::kTaxRateWidth * k, cfg::kTaxRateWidth);
  };
  auto method = [&](std::size_t k) {
    return r.substr(cfg::kPaymentNamesAt + cfg::kPaymentNameWidth * k, cfg::kPaymentNameWidth);
  };
  EXPECT_EQ(rate(0), "T1800");
  EXPECT_EQ(rate(4), "S0500");
  EXPECT_EQ(rate(12), "-0000") << "a free rate";
  EXPECT_EQ(r.substr(cfg::kCurrencyAt, cfg::kCurrencyWidth), "R$");
  EXPECT_EQ(r.substr(cfg::kFirmwareAt, cfg::kFirmwareWidth), "10");
  EXPECT_EQ(method(0), "DINHEIRO       ");
  EXPECT_EQ(method(2), "CARTAO CREDITO ");
  EXPECT_EQ(method(5).substr(cfg::kFreeMarkAt), cfg::kFreeMark) << "a free method";
  EXPECT_EQ(method(cfg::kPaymentNameCount - 1).substr(cfg::kFreeMarkAt), cfg::kFreeMark);
  EXPECT_NE(r.substr(cfg::kHeaderAt, cfg::kHeaderWidth).find("EMULADOR TORVI"), std::string::npos);
  EXPECT_EQ(r[cfg::kDaylightSavingAt], cfg::kDaylightSavingOff);
  // Between the parts, and only there, a separator.
  for (std::size_t at : {73, 84, 91, 97, 104, 555, 724, 745}) {
    EXPECT_EQ(r[at], layout::kSeparator) << "at " << at;
  }
  EXPECT_EQ(std::count(r.begin(), r.end(), layout::kSeparator), 8);
  ok("081");
  EXPECT_EQ(read("2E")[cfg::kDaylightSavingAt], cfg::kDaylightSavingOn);
}

// The whole reply to "2E" on the line is as long as the layout says, also
// when the set-up's texts are longer or shorter than their places.
TEST_F(RepliesTest, ConfigurationReplyIsAsLongAsItsLayoutSays) {
  auto line_bytes = [&] {
    Outcome out = execute(state, memory, "2E", now);
    return reply_bytes(ReceivedFrame{"1234", "2E", 10}, out).size();
  };
  EXPECT_EQ(line_bytes(), layout::whole_reply_length("2E"));
  state.config.serial = "A-SERIAL-NUMBER-LONGER-THAN-TEN";
  state.config.model = "";
  state.config.header = "SHORT";
  state.config.payment_names[0] = std::string(40, 'X');
  EXPECT_EQ(line_bytes(), layout::whole_reply_length("2E"));
}

TEST_F(RepliesTest, RegistersReplyFieldMap) {
  ok("121             ");
  ok("130");
  ok(sale("000012340"));        // 12,34 at rate 01
  ok(sale("000001000", "16"));  // 1,00 not levied
  ok("15"
     "02"
     "000000002000"
     "0");
  ok("1600" + std::string(168, ' '));
  ok("29"
     "02"
     "01"
     "000000000700"
     "0" +
     std::string(13, ' '));
  std::string r = read("2F");
  std::vector<std::string> fields;
  for (std::size_t k = 0; k <= reg::kFieldCount; ++k) fields.push_back(field(r, k));
  ASSERT_EQ(fields[reg::kFieldCount], "<missing>") << reg::kFieldCount << " fields";
  ASSERT_NE(fields[reg::kFieldCount - 1], "<missing>");
  EXPECT_EQ(r.substr(reg::kGrandTotalAt, r.find(layout::kSeparator) - reg::kGrandTotalAt),
            digits(1334, 17))
      << "field 0 from position 8";
  EXPECT_EQ(fields[reg::kPreviousGrandTotal], digits(0, 17));
  EXPECT_EQ(fields[reg::kGrossSales], digits(1334, 14));
  EXPECT_EQ(fields[reg::kNetSales], digits(1334, 14));
  EXPECT_EQ(fields[reg::kWithdrawals], digits(700, 13)) << "the second totalizer";
  EXPECT_EQ(fields[reg::kNonFiscalCounters + 1], "0001");
  EXPECT_EQ(fields[reg::kPaymentValues], digits(0, 14)) << "cash";
  EXPECT_EQ(fields[reg::kPaymentValues + 1], digits(1334, 14)) << "cheque, net of change";
  EXPECT_NE(fields[reg::kPaymentValues + 5].find('-'), std::string::npos) << "a free method";
  EXPECT_EQ(fields[reg::kTaxTotals], digits(1234, 14)) << "rate 01";
  EXPECT_EQ(fields[reg::kNotLevied], digits(100, 14));
  for (std::size_t k = 1; k < reg::kFieldCount; ++k) {
    EXPECT_LE(fields[k].size(), 20u) << "field " << k;
  }
}

struct RegisterRead {
  std::string text;
  std::string value;
};
void PrintTo(const RegisterRead& c, std::ostream* os) { *os << c.text; }

class RegisterReadTest : public RepliesTest, public ::testing::WithParamInterface<RegisterRead> {};

TEST_P(RegisterReadTest, ValueFromPosition10) {
  ok("121             ");
  ok("130");
  ok(sale("000010000"));
  ok("18"
     "000"
     "00000150"
     "00000"
     "0");
  ok("1B"
     "000000000050"
     "00000"
     "0");
  ok("15"
     "01"
     "000000001000"
     "0");
  ok("1600" + std::string(168, ' '));
  ok("130");
  ok(sale("000002000"));
  ok("1B"
     "000000000025"
     "00000"
     "2");
  ok("1D");
  ok("106" + pad_right("GORJETA", 15));
  std::string r = read(GetParam().text);
  EXPECT_EQ(r.substr(layout::kErrorAt, layout::kErrorWidth), "00");
  EXPECT_EQ(r.substr(layout::register_read::kValueAt), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Registers, RegisterReadTest,
    ::testing::Values(RegisterRead{"34001", digits(1225, 18)}, RegisterRead{"34004", digits(0, 14)},
                      RegisterRead{"34005", digits(25, 14)}, RegisterRead{"34006", digits(150, 14)},
                      RegisterRead{"34007", digits(50, 14)}, RegisterRead{"34008", digits(225, 14)},
                      RegisterRead{"34010", "0000"}, RegisterRead{"34011", "0001"},
                      RegisterRead{"34013", "0001"}, RegisterRead{"34070", "09:05:07"},
                      RegisterRead{"34071", "15/03/24"}, RegisterRead{"34072", digits(0, 14)},
                      RegisterRead{"34073", "12.345.678/0001-90"},
                      RegisterRead{"34074", "123.456.789.110"}, RegisterRead{"34075", "0001"},
                      RegisterRead{"34076", "0001"}, RegisterRead{"34077", "000002"},
                      RegisterRead{"34079", "EM00000001"}, RegisterRead{"34080", pad_right("", 15)},
                      RegisterRead{"34081", pad_right("GORJETA", 15)}),
    [](const auto& info) { return "Register" + info.param.text; });

TEST_F(RepliesTest, FiscalMemoryBlocksEndWithCode67) {
  memory.append({'R',
                 "0101240800"
                 "0000"
                 "0001"});
  memory.append({'A',
                 "0101240800"
                 "0000"
                 "0001" +
                     pad_right("12.345.678/0001-90", 24) + pad_right("123.456.789.110", 24)});
  ok("121             ");
  ok("221             ");
  namespace block = layout::memory_block;
  std::string first = read("2D0");
  EXPECT_EQ(first.substr(block::kCodeAt, block::kCodeWidth), "00");
  // LMFISCAL.TXT's first line: 1-4 the model, 5-14 the serial, 15-16 the version.
  std::string line = first.substr(block::kDataAt);
  ASSERT_EQ(line.size(), 17u);
  EXPECT_EQ(line.substr(1, 4), " EMU");
  EXPECT_EQ(line.substr(5, 10), "EM00000001");
  EXPECT_EQ(line.substr(15, 2), "10");
  EXPECT_EQ(line.find_first_of("RAZ"), std::string::npos);

  std::vector<std::string> codes;
  std::string letters;
  for (int i = 0; i < 3; ++i) {
    const std::string reply = read("2D1");
    codes.push_back(reply.substr(block::kCodeAt, block::kCodeWidth));
    letters.push_back(reply[block::kDataAt + 1]);
    EXPECT_EQ(reply.substr(block::kDataAt + 2).find_first_of("RAZ"), std::string::npos) << reply;
  }
  EXPECT_EQ(codes, (std::vector<std::string>{"00", "00", "67"}));
  EXPECT_EQ(letters, "RAZ");
  EXPECT_EQ(read("2D1").substr(block::kCodeAt, block::kCodeWidth), "44") << "past the end";
  EXPECT_EQ(read("2D0").substr(block::kCodeAt, block::kCodeWidth), "00")
      << "a new download starts over";
}

}  // namespace
}  // namespace tamiro::emulator
