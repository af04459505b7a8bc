// Hostile input over the whole translator: every command number 0-73 with
// command texts cut short, filled to the limit, made of bytes 0x80-0xFF or
// holding a NUL, and the commands that read replies against printers that
// answer with nothing, with too much, without separators, with NAK or not at
// all. Whatever comes in, the run must end with a status of 3 or 9 digits in
// Status.txt and never send a frame whose text is longer than the printer
// takes. Run under the address and undefined-behaviour sanitizers these
// tables are also the check that nothing reads or writes out of bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "front/command_file.h"
#include "front/dispatcher.h"
#include "front/run.h"
#include "platform/sim/simulated_pc.h"
#include "tests/support/printer_replies.h"
#include "tests/support/run_fixture.h"
#include "tests/support/scripted_printer.h"
#include "tests/support/temp_dir.h"
#include "wire/hex.h"
#include "wire/protocol.h"

namespace tamiro {
namespace {

using testing::ScriptedPrinter;
using testing::ScriptStep;
using testing::TempDir;

// The standard profile and a cheque layout, so that command 57 gets as far
// as its printer text.
const std::string kProfile = std::string(testing::kStandardProfile) +
                             "[FORMATO]\r\nABC=01,02,03,04,05,06,07,08,09,10,11,12,13,14\r\n";

constexpr int kDirectMode = 1;
constexpr int kBiosMode = 0;

// Answers enough for any one dispatch: a run never gets to the default
// answer of the scripted printer.
constexpr std::size_t kScriptLength = 60;

// An accepted reply to every kind of request. The error number "67" (the
// last block of the fiscal memory) is taken as carried out by a checked
// read; the data is a register reply, whose fields every field reader finds.
// The long form also reaches every fixed position of the configuration
// reply (payment names, the daylight-saving mark), which only a few texts
// read; the others get the short form, which keeps the simulated line's
// work small.
ScriptStep rich_reply(bool long_form) {
  testing::RegisterReply registers;
  for (std::size_t k = 1; k < registers.fields.size(); ++k) registers.fields[k] = std::to_string(k);
  registers.fields[0] = "6711";
  std::string data = registers.data();
  if (long_form) data.resize(testing::ConfigReply::kEnd - reply_layout::kPlainDataAt, '0');
  std::string body(testing::kReplyHeader);
  body += data;
  return ScriptStep{protocol::build_reply(body)};
}

// The texts that read the configuration reply beyond its tax rates.
bool reads_whole_configuration(std::string_view text) {
  for (std::string_view prefix : {"18|", "35|13|", "35|17|", "35|32|", "69|"}) {
    if (text.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

// A short accepted reply: error number "67" and no data.
ScriptStep short_reply() { return ScriptStep{ScriptedPrinter::reply("67")}; }

ScriptStep reply_with_data(std::string_view data) {
  return ScriptStep{protocol::build_reply(std::string(testing::kReplyHeader) + std::string(data))};
}

std::string high_bytes(std::size_t n) {
  std::string bytes;
  for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<char>(0x80 + i % 0x80));
  return bytes;
}

struct HostileReply {
  const char* name;
  ScriptStep step;
};

std::vector<HostileReply> hostile_replies() {
  const std::string big(1300, '9');
  std::string with_nul = "00\\12";
  with_nul.push_back('\0');
  with_nul += "34\\56\\";
  const std::string stx_header =
      std::string(1, static_cast<char>(protocol::kStx)) + std::string(testing::kReplyHeader);
  return {
      {"empty data", reply_with_data("")},
      {"error number only", reply_with_data("00")},
      {"one digit", reply_with_data("0")},
      {"one field", reply_with_data("00\\12345678901234")},
      {"a number past every range", reply_with_data("00" + std::string(40, '9') + "\\")},
      {"a negative number", reply_with_data("00-9223372036854775808\\-1\\")},
      {"one field of 1300 bytes", reply_with_data(big)},
      {"fields of 1300 bytes", reply_with_data("00\\" + big + "\\" + big.substr(0, 100) + "\\")},
      {"no separator at all", reply_with_data(std::string(800, '0'))},
      {"separator only", reply_with_data("\\")},
      {"separators only", reply_with_data(std::string(800, '\\'))},
      {"bytes 0x80-0xFF", reply_with_data(high_bytes(800))},
      {"a NUL in the data", reply_with_data(with_nul)},
      {"no DC4",
       ScriptStep{protocol::build_reply(std::string(testing::kReplyHeader) + "00", false)}},
      {"ETX before STX", ScriptStep{std::string(1, static_cast<char>(protocol::kEtx))}},
      {"STX and header, then nothing", ScriptStep{stx_header + "00\\12"}},
      {"DC4 only", ScriptStep{std::string(1, static_cast<char>(protocol::kDc4))}},
      {"noise then a reply", ScriptStep{"\r\n\xFF" + ScriptedPrinter::reply("00", "\\1")}},
      {"NAK", ScriptStep{std::string(1, static_cast<char>(protocol::kNak))}},
      {"time-out", ScriptStep{}},
  };
}

bool is_status_text(std::string_view status) {
  return (status.size() == 3 || status.size() == 9) &&
         std::all_of(status.begin(), status.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Shows a text with its unprintable bytes as \xNN.
std::string printable(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, 120)) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      out += "\\x";
      hex::append(out, byte);
    }
  }
  if (text.size() > 120) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

// One dispatch of `text` on a fresh PC and run over `dir`, the printer
// answering with `script`. Checks what every run must leave and returns
// the number of frames sent.
std::size_t dispatch_and_check(const TempDir& dir, std::string_view text,
                               const std::vector<ScriptStep>& script, int mode,
                               const std::string& trace) {
  SCOPED_TRACE(trace + " text: " + printable(text));
  dir.write("Status.txt", "");
  ScriptedPrinter printer;
  for (const ScriptStep& step : script) printer.step(step);
  SimulatedPc pc(dir.path());
  pc.attach(0, printer);
  Run run(pc);
  run.IPORTA = 0;
  run.IMODOESCRITA = static_cast<std::int16_t>(mode);
  const std::size_t n = std::min(text.size(), run.BUFRX.size() - 1);
  std::copy_n(text.data(), n, run.BUFRX.data());
  run.ct = static_cast<std::int16_t>(n);

  FORMATATXTORVI(run);

  // Command 67 with no text to print makes no exchange and leaves the
  // status of the run before; every other run writes one.
  const std::string status = dir.read("Status.txt");
  const bool nothing_printed =
      text_to_int16(std::string_view(run.cmd.data())) == 67 && printer.frames().empty();
  if (!(nothing_printed && status.empty())) {
    EXPECT_TRUE(is_status_text(status)) << "Status.txt: \"" << printable(status) << "\"";
  }
  std::size_t framed_bytes = 0;
  for (const testing::ReceivedFrame& frame : printer.frames()) {
    EXPECT_LE(frame.text.size(), protocol::kMaxCommandText) << printable(frame.text);
    EXPECT_TRUE(frame.checksum_ok) << printable(frame.text);
    framed_bytes += frame.bytes.size();
  }
  // Nothing went out but whole frames.
  EXPECT_EQ(framed_bytes, printer.bytes().size());
  // The link is closed on the way out: the vector is given back, and no
  // exchange is left with interrupts disabled.
  EXPECT_EQ(pc.get_vector(12), pc.default_handler());
  EXPECT_TRUE(pc.interrupts_enabled());
  return printer.frames().size();
}

std::string two_digits(int number) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", number);
  return text;
}

// The fullest command text of each command number: the number and "|", then
// the parameters at their positions. Several layouts where a command has
// more than one form.
std::vector<std::string> full_layouts(int number) {
  const std::string nn = two_digits(number) + "|";
  auto sale = [&](std::string_view quantity) {
    return nn + "7891234567890|CAFE TORRADO 500G            |FF|" + std::string(quantity) +
           "|00000150|0050|";
  };
  switch (number) {
    case 8:
      return {nn + "010120|311220|I|", nn + "0001|0010|I|", nn + "0001|0010|X|"};
    case 9:
    case 56:
      return {sale("0001"), sale("0001000")};
    case 20:
    case 67:
      return {nn + "Obrigado pela preferencia, volte sempre! Loja 1 - Caixa 2 - Operador 3|x|"};
    case 25:
      return {nn + "SU|00000000000150|", nn + "SA|00000000000150|", nn + "05|00000000000150|"};
    case 31:
      return {nn + "0123|"};
    case 32:
      return {nn + "d|XX000000001000|", nn + "a|XX000000002500|", nn + "D|1000|"};
    case 34:
      return {nn + "OBRIGADO PELA PREFERENCIA|"};
    case 35: {
      std::vector<std::string> subs;
      for (int sub = 0; sub <= 35; ++sub) subs.push_back(nn + two_digits(sub) + "|");
      subs.push_back(nn + "253|");
      subs.push_back(nn + "99|");
      return subs;
    }
    case 40:
      return {nn + "05|000000012345|xx"};
    case 57:
      return {nn +
              "ABC|00000001234567|Mil duzentos e trinta e quatro reais e 67 cts|"
              "Fulano de Tal       |000000025|12|1999|Sao Paulo|"};
    case 58:
      return {nn + "Real Brasileiro    |"};
    case 59:
      return {nn + "Reais Brasileiros     |"};
    case 62:
      return {nn + "48|", nn + "50|", nn + "54|", nn + "55|"};
    case 72:
      return {nn + "01|xx123456789012|yy"};
    default:
      return {nn};
  }
}

// --- Command texts -----------------------------------------------------------

class HostileCommandText : public ::testing::Test {
 protected:
  HostileCommandText() { dir.write("TAMIRO.INI", kProfile); }

  void check(std::string_view text, const std::string& trace) {
    dispatch_and_check(dir, text, std::vector<ScriptStep>(kScriptLength, short_reply()),
                       kDirectMode, trace);
  }

  TempDir dir;
};

TEST_F(HostileCommandText, EveryLayoutCutAtEveryLength) {
  check("", "empty");
  for (char c : {'0', '7', '|', '\xFF'}) check(std::string(1, c), "one character");
  for (int number = 0; number <= kLastCommand; ++number) {
    for (const std::string& layout : full_layouts(number)) {
      for (std::size_t n = 1; n <= layout.size(); ++n) {
        check(std::string_view(layout).substr(0, n), "command " + std::to_string(number));
      }
    }
  }
}

TEST_F(HostileCommandText, EveryNumberFilledToTheLimit) {
  const std::size_t limit = kBufrxSize - 1;
  for (int number = 0; number <= kLastCommand; ++number) {
    const std::string nn = two_digits(number) + "|";
    const std::string trace = "command " + std::to_string(number);
    check(nn + std::string(limit - nn.size(), '|'), trace + " bars");
    check(nn + std::string(limit - nn.size(), '9'), trace + " nines");
    std::string digits;
    while (digits.size() < limit - nn.size()) digits += static_cast<char>('0' + digits.size() % 10);
    check(nn + digits, trace + " digits");
    std::string fields = nn;
    while (fields.size() + 15 <= limit) fields += "12345678901234|";
    check(fields, trace + " fields of 14 digits");
  }
  check(std::string(limit, '|'), "bars only");
  check(std::string(limit, '9'), "nines only");
}

TEST_F(HostileCommandText, FieldsOfHighBytesAndNulInside) {
  for (int number = 0; number <= kLastCommand; ++number) {
    const std::string trace = "command " + std::to_string(number);
    for (const std::string& layout : full_layouts(number)) {
      // Every byte of every field replaced by one of 0x80-0xFF.
      std::string high = layout;
      for (std::size_t i = 3, k = 0; i < high.size(); ++i) {
        if (high[i] != '|') high[i] = static_cast<char>(0x80 + k++ % 0x80);
      }
      check(high, trace + " high bytes");
      const std::string nn = two_digits(number) + "|";
      check(nn + high_bytes(kBufrxSize - 1 - nn.size()), trace + " high bytes to the limit");
      // A NUL at every position of the layout, the rest kept behind it.
      for (std::size_t at = 0; at < layout.size(); ++at) {
        std::string with_nul = layout;
        with_nul[at] = '\0';
        check(with_nul, trace + " NUL at " + std::to_string(at));
      }
    }
  }
}

// The command file's reader hands over hostile bytes as they are.
TEST_F(HostileCommandText, ThroughTheCommandFile) {
  const std::string esc(1, '\x1B');
  const std::string mark(1, '\xFB');
  std::string nul_text = "20|Obri";
  nul_text.push_back('\0');
  nul_text += "gado|";
  const std::string files[] = {
      esc + mark + std::string(511, '|') + esc,
      esc + mark + std::string(512, '|') + esc,
      esc + mark + "35|" + std::string(508, '9') + esc,
      esc + mark + nul_text + esc,
      esc + mark + high_bytes(511) + esc,
      esc + mark + "09|" + high_bytes(300),
      esc + mark,
      esc,
      std::string(5000, '\xFB'),
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(printable(file));
    dir.write("TamiRO.cmd", file);
    dir.write("Status.txt", "");
    ScriptedPrinter printer;
    for (std::size_t i = 0; i < kScriptLength; ++i) printer.step(short_reply());
    SimulatedPc pc(dir.path());
    pc.attach(0, printer);
    tamiro::Run run(pc);
    run.IMODOESCRITA = kDirectMode;
    const std::string name = "TamiRO.cmd";
    std::copy(name.begin(), name.end(), run.CARQCOMANDO.begin());
    EXPECT_EQ(INTERPRETADOR(run), 1);
    EXPECT_TRUE(is_status_text(dir.read("Status.txt")));
    for (const testing::ReceivedFrame& frame : printer.frames()) {
      EXPECT_LE(frame.text.size(), protocol::kMaxCommandText);
    }
  }
}

// --- Printer replies -----------------------------------------------------------

struct ReplyCase {
  int number;
  int mode;  // kDirectMode or kBiosMode
};

std::string case_name(const ReplyCase& c) {
  return "Command" + two_digits(c.number) + (c.mode == kBiosMode ? "Bios" : "Direct");
}

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << case_name(c); }

class HostilePrinterReplies : public ::testing::TestWithParam<ReplyCase> {};

// Each of the command number's texts, its exchanges answered well up to one,
// which gets a hostile reply, and well again after it; then, for texts of
// several exchanges, every exchange answered with the same hostile reply.
TEST_P(HostilePrinterReplies, EndWithAStatusAndSendNothingTooLong) {
  const ReplyCase c = GetParam();
  TempDir dir;
  dir.write("TAMIRO.INI", kProfile);
  const std::vector<HostileReply> replies = hostile_replies();
  for (const std::string& text : full_layouts(c.number)) {
    const ScriptStep good = rich_reply(reads_whole_configuration(text));
    const std::size_t exchanges = dispatch_and_check(
        dir, text, std::vector<ScriptStep>(kScriptLength, good), c.mode, "well answered");
    for (std::size_t k = 0; k < exchanges; ++k) {
      for (const HostileReply& hostile : replies) {
        std::vector<ScriptStep> script(k, good);
        script.push_back(hostile.step);
        script.resize(kScriptLength, good);
        dispatch_and_check(dir, text, script, c.mode,
                           "exchange " + std::to_string(k) + ": " + hostile.name);
      }
    }
    if (exchanges < 2) continue;
    // Well again after that, so that a download that takes such blocks ends.
    for (const HostileReply& hostile : replies) {
      std::vector<ScriptStep> script(kScriptLength, hostile.step);
      script.resize(2 * kScriptLength, good);
      dispatch_and_check(dir, text, script, c.mode, std::string("every exchange: ") + hostile.name);
    }
  }
}

std::vector<ReplyCase> reply_cases() {
  std::vector<ReplyCase> cases;
  for (int mode : {kDirectMode, kBiosMode}) {
    for (int number = 0; number <= kLastCommand; ++number) cases.push_back({number, mode});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Commands, HostilePrinterReplies, ::testing::ValuesIn(reply_cases()),
                         [](const auto& info) { return case_name(info.param); });

}  // namespace
}  // namespace tamiro
