// The line check on the simulated PC: what it tells of each status
// request, its verdict and exit status, in both port modes, against a
// scripted printer that answers well, refuses, adds noise, damages a
// reply, keeps silent or holds CTS low. And what it never does: write a
// file, or send the printer anything but the status request.
#include "diag/line_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "diag/device_access.h"
#include "diag/watched_line.h"
#include "platform/sim/simulated_pc.h"
#include "tests/support/scripted_printer.h"
#include "tests/support/temp_dir.h"
#include "wire/protocol.h"

namespace tamiro::diag {
namespace {

using testing::ScriptedPrinter;
using testing::TempDir;

// A status reply's data, as the printer gives it (fields after the header).
constexpr std::string_view kStatusData = "0\\1\\0\\0\\0\\1\\000001\\000\\00000000000000";

// The scripted printer's reply to a status request, whole.
std::string good_reply() {
  return protocol::build_reply(std::string(testing::kReplyHeader) + std::string(kStatusData));
}

struct Case {
  const char* name;
  void (*script)(ScriptedPrinter& printer);
  int requests_sent;  // frames the printer received
  Verdict verdict;
  RequestOutcome::Kind first_kind;
  RequestOutcome::Sum first_sum;
  std::size_t first_noise;
};

const Case kCases[] = {
    {"WorkingLine",
     [](ScriptedPrinter& p) {
       for (int i = 0; i < 3; ++i) p.answer_data(kStatusData);
     },
     3, Verdict::kLineOk, RequestOutcome::Kind::kReply, RequestOutcome::Sum::kRight, 0},
    {"WrongSum",
     [](ScriptedPrinter& p) {
       std::string damaged = good_reply();
       damaged[12] ^= 0x01;  // a data byte flipped on the way: the check bytes disagree
       p.answer_raw(damaged).answer_data(kStatusData).answer_data(kStatusData);
     },
     3, Verdict::kWrongSum, RequestOutcome::Kind::kReply, RequestOutcome::Sum::kWrong, 0},
    {"NoiseBeforeTheReply",
     [](ScriptedPrinter& p) {
       p.answer_raw("\xFF\x7F\x41" + good_reply())
           .answer_data(kStatusData)
           .answer_data(kStatusData);
     },
     3, Verdict::kWrongSum, RequestOutcome::Kind::kReply, RequestOutcome::Sum::kRight, 3},
    {"Nak", [](ScriptedPrinter& p) { p.nak().answer_data(kStatusData).answer_data(kStatusData); },
     3, Verdict::kWrongSum, RequestOutcome::Kind::kNak, RequestOutcome::Sum::kNone, 0},
    {"NoCheckBytes",
     [](ScriptedPrinter& p) {
       const std::string reply = good_reply();
       p.answer_raw(reply.substr(0, reply.size() - 2));
     },
     3, Verdict::kWrongSum, RequestOutcome::Kind::kReply, RequestOutcome::Sum::kNoCheckBytes, 0},
    // Silence costs the reader's 40 s (virtual): the other requests are not sent.
    {"Silence", [](ScriptedPrinter& p) { p.silence(); }, 1, Verdict::kNoAnswer,
     RequestOutcome::Kind::kSilence, RequestOutcome::Sum::kNone, 0},
    {"CtsLow", [](ScriptedPrinter& p) { p.set_cts(false); }, 0, Verdict::kCtsLow,
     RequestOutcome::Kind::kCtsLow, RequestOutcome::Sum::kNone, 0},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class LineCheckTest : public ::testing::TestWithParam<std::tuple<Case, int>> {
 protected:
  LineCheckTest() : pc(dir.path()), line(pc, 0), run(line) { pc.attach(0, printer); }

  LineSetup setup(int mode) {
    LineSetup s;
    s.profile = (dir.path() / "TAMIRO.INI").string();
    s.numporta = "0";
    s.port = 0;
    s.modo = std::to_string(mode);
    s.mode = mode;
    s.device = "/dev/ttyUSB0";
    return s;
  }

  CheckResult check(int mode, int requests = kDefaultRequests) {
    CheckOptions options;
    options.requests = requests;
    return check_line(run, line, setup(mode), MachineFacts{}, options,
                      [this](std::string_view text) { said += std::string(text) + "\n"; });
  }

  TempDir dir;
  ScriptedPrinter printer;
  SimulatedPc pc;
  WatchedLine line;
  tamiro::Run run;
  std::string said;
};

TEST_P(LineCheckTest, TellsWhatTheLineCarried) {
  const auto& [c, mode] = GetParam();
  c.script(printer);
  const CheckResult result = check(mode);

  EXPECT_EQ(result.verdict, c.verdict) << said;
  EXPECT_EQ(result.exit_status(), c.verdict == Verdict::kLineOk ? kLineWorks : kLineFails);
  ASSERT_FALSE(result.requests.empty()) << said;
  const RequestOutcome& first = result.requests.front();
  EXPECT_EQ(first.kind, c.first_kind) << said;
  EXPECT_EQ(first.sum, c.first_sum) << said;
  EXPECT_EQ(first.noise_bytes, c.first_noise) << said;
  EXPECT_NE(said.find("Veredito:     " + std::string(verdict_text(c.verdict)) + "\n"),
            std::string::npos)
      << said;

  // Only status requests reached the printer, each framed as tamiro frames it.
  ASSERT_EQ(printer.frames().size(), static_cast<std::size_t>(c.requests_sent)) << said;
  for (const auto& frame : printer.frames()) {
    EXPECT_EQ(frame.text, kStatusRequest);
    EXPECT_TRUE(frame.checksum_ok);
  }
  if (c.first_kind != RequestOutcome::Kind::kCtsLow) {
    EXPECT_EQ(first.bytes_sent, kStatusRequest.size() + protocol::kFrameOverhead);
    // The sender's pacing, as the line saw it.
    EXPECT_GE(first.least_gap_us, 2000u);
  }
  // Nothing reached the disk: the status file the reader writes was kept out.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  if (c.requests_sent > 0) {
    EXPECT_GT(line.writes_kept_out(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LineCheckTest,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(0, 1)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == 0 ? "Bios" : "Uart");
                         });

class LineCheckOnceTest : public LineCheckTest {};

TEST_F(LineCheckOnceTest, ReportsTheReplyTimeAndTheLinesAsPrinted) {
  printer.answer_data(kStatusData);
  printer.set_dsr(false);
  const CheckResult result = check(1, 1);
  ASSERT_EQ(result.requests.size(), 1u);
  const RequestOutcome& r = result.requests[0];
  // The reply's bytes at 9600 baud, after the frame's last byte.
  EXPECT_EQ(r.reply_bytes, good_reply().size());
  EXPECT_GE(r.reply_us, r.first_byte_us);
  EXPECT_GT(r.reply_us, (good_reply().size() - 1) * 1000u);
  EXPECT_NE(said.find("Linhas:       CTS alto, DSR baixo, DCD baixo, RI baixo"), std::string::npos)
      << said;
  EXPECT_NE(said.find("Pedido 1/1:   \"25\" enviado: 10 bytes"), std::string::npos) << said;
  EXPECT_NE(said.find("soma certa"), std::string::npos) << said;
}

// The BIOS service sends a byte only while DSR and CTS are up: without
// DSR nothing goes out in BIOS mode, and the check says why.
TEST_F(LineCheckOnceTest, WithoutDsrTheBiosModeSendsNothing) {
  printer.set_dsr(false);
  const CheckResult result = check(0, 1);
  ASSERT_EQ(result.requests.size(), 1u);
  EXPECT_EQ(result.requests[0].bytes_sent, 0u);
  EXPECT_EQ(result.verdict, Verdict::kNoAnswer) << said;
  EXPECT_TRUE(printer.bytes().empty());
  EXPECT_NE(said.find("DSR baixo"), std::string::npos) << said;
  EXPECT_NE(said.find("no modo BIOS (ModoEscrita=0) cada byte espera"), std::string::npos) << said;
}

TEST_F(LineCheckOnceTest, AStrayByteAfterAReplyIsNoise) {
  printer.answer_raw(good_reply() + "\x55").answer_data(kStatusData);
  const CheckResult result = check(1, 2);
  EXPECT_EQ(result.verdict, Verdict::kWrongSum) << said;
  EXPECT_NE(said.find("ru\xA1"
                      "do"),
            std::string::npos)
      << said;
}

TEST_F(LineCheckOnceTest, AnAbsentPortIsNotOpenedAndNothingIsSent) {
  pc.set_port_absent(0);
  const CheckResult result = check(1);
  EXPECT_EQ(result.verdict, Verdict::kPortNotOpened);
  EXPECT_EQ(result.exit_status(), kLineFails);
  EXPECT_TRUE(result.requests.empty());
  EXPECT_TRUE(printer.bytes().empty());
}

TEST_F(LineCheckOnceTest, AnEmulatorHeldByAnotherRunIsAPortInUse) {
  MachineFacts facts;
  facts.emulator_problem = "torvi-emu.db.lock: em uso por outra execu\x87\xC6o";
  const CheckResult result =
      check_line(run, line, setup(1), facts, CheckOptions{}, [](std::string_view) {});
  EXPECT_EQ(result.verdict, Verdict::kPortInUse);
  EXPECT_TRUE(printer.bytes().empty());
}

// What the bytes of one request say, read straight from a line's bytes:
// the frame's ten bytes 2 ms apart from 0, then what came back from 30 ms,
// one byte a millisecond.
struct LineCase {
  const char* name;
  std::string received;
  bool nak;
  RequestOutcome::Sum sum;
  std::size_t noise;
  std::size_t earlier;
  std::size_t reply_bytes;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ReadRequestTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReadRequestTest, TellsTheReplyFromTheNoise) {
  const LineCase& c = GetParam();
  std::vector<LineByte> bytes;
  const std::string frame = protocol::build_frame("1234", kStatusRequest);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    bytes.push_back({static_cast<std::uint8_t>(frame[i]), true, 2000 * i});
  }
  for (std::size_t i = 0; i < c.received.size(); ++i) {
    bytes.push_back({static_cast<std::uint8_t>(c.received[i]), false, 30000 + 1000 * i});
  }
  const RequestOutcome r = read_request(bytes, c.nak, false);
  EXPECT_EQ(r.kind, c.nak ? RequestOutcome::Kind::kNak : RequestOutcome::Kind::kReply);
  EXPECT_EQ(r.sum, c.sum);
  EXPECT_EQ(r.noise_bytes, c.noise);
  EXPECT_EQ(r.earlier_replies, c.earlier);
  EXPECT_EQ(r.reply_bytes, c.reply_bytes);
  EXPECT_EQ(r.bytes_sent, frame.size());
  EXPECT_EQ(r.least_gap_us, 2000u);
  EXPECT_EQ(r.most_gap_us, 2000u);
  EXPECT_EQ(r.send_us, 18000u);
  EXPECT_EQ(r.first_byte_us, 12000u);  // 30 ms less the frame's last byte at 18 ms
}

const std::string kReply = protocol::build_reply("000000" + std::string(kStatusData));
const std::string kBareReply = protocol::build_reply("000000" + std::string(kStatusData), false);

INSTANTIATE_TEST_SUITE_P(
    Lines, ReadRequestTest,
    ::testing::Values(
        LineCase{"Whole", kReply, false, RequestOutcome::Sum::kRight, 0, 0, kReply.size()},
        LineCase{"WithoutDc4", kBareReply, false, RequestOutcome::Sum::kRight, 0, 0,
                 kBareReply.size()},
        LineCase{"NoiseFirst", "\x7F\x7F" + kReply, false, RequestOutcome::Sum::kRight, 2, 0,
                 kReply.size()},
        LineCase{"CheckByteWrong", kReply.substr(0, kReply.size() - 1) + std::string(1, '\0'),
                 false, RequestOutcome::Sum::kWrong, 0, 0, kReply.size()},
        LineCase{"EtxBeforeStx", "\x41\x03", false, RequestOutcome::Sum::kNoFrame, 2, 0, 0},
        // A late reply to an earlier frame, then this one's.
        LineCase{"EarlierReplyFirst", kReply + kReply, false, RequestOutcome::Sum::kRight, 0, 1,
                 kReply.size()},
        LineCase{"NakAfterNoise", "\x55\x15", true, RequestOutcome::Sum::kNone, 1, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadRequestTimesTest, AByteDuringTheFrameCountsAtItsEnd) {
  std::vector<LineByte> bytes{{0x02, true, 1000}, {0x7F, false, 1500}, {0x03, true, 3000}};
  const RequestOutcome r = read_request(bytes, false, false);
  EXPECT_EQ(r.first_byte_us, 0u);
  EXPECT_EQ(r.noise_bytes, 1u);
}

TEST(WatchedLineTest, KeepsALogFileOffTheDisk) {
  TempDir dir;
  SimulatedPc pc(dir.path());
  WatchedLine line(pc, 0);
  const std::filesystem::path name = dir.path() / "trace.log";
  std::string problem = "stale";
  std::unique_ptr<tamiro::LogFile> log = line.open_log_file(name, problem);
  ASSERT_NE(log, nullptr);
  EXPECT_TRUE(problem.empty());
  EXPECT_EQ(log->path(), name);
  EXPECT_TRUE(log->append("a line\n"));
  EXPECT_FALSE(log->rotate(0, dir.path() / "trace.log.1"));
  log.reset();
  EXPECT_FALSE(std::filesystem::exists(name));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "trace.log.1"));
  EXPECT_EQ(line.writes_kept_out(), 1);
}

TEST(LineSetupTest, ReadsTheProfileAsTamiroDoes) {
  TempDir dir;
  dir.write(
      "TAMIRO.INI",
      "[CONFIG]\r\nNUMPORTA=1\r\nPATH=DEFAULT\r\nModoEscrita=0\r\nLOG=/var/log/tamiro/t.log\r\n"
      "[PORTAS]\r\nCOM2=/dev/serial/by-id/usb-FTDI_A1-if00-port0\r\n");
  SimulatedPc pc(dir.path());
  WatchedLine files_only(pc, 0);
  tamiro::Run run(files_only);
  const LineSetup setup = read_setup(run, "");
  EXPECT_EQ(setup.port, 1);
  EXPECT_EQ(setup.mode, 0);
  EXPECT_EQ(setup.device, "/dev/serial/by-id/usb-FTDI_A1-if00-port0");
  EXPECT_FALSE(setup.emulator);
  EXPECT_EQ(setup.log, "/var/log/tamiro/t.log");
  EXPECT_TRUE(setup.missing_profile.empty());
  // TAMIRO_LOG takes the place of the key.
  EXPECT_EQ(read_setup(run, "/tmp/other.log").log, "/tmp/other.log");
}

TEST(LineSetupTest, AMissingProfileIsNamed) {
  TempDir dir;
  SimulatedPc pc(dir.path());
  WatchedLine files_only(pc, 0);
  tamiro::Run run(files_only);
  const LineSetup setup = read_setup(run, "");
  EXPECT_EQ(setup.port, -4);
  EXPECT_NE(setup.missing_profile.find("TAMIRO.INI"), std::string::npos);
}

// The advice for a device the user may not open names a group only where
// that group may write the device (the port message's rule).
TEST(PermissionAdviceTest, NamesTheGroupOnlyWhereItMayWrite) {
  DeviceRights rights;
  rights.owner = "root";
  rights.group = "dialout";
  rights.mode = 0660;
  EXPECT_EQ(permission_advice(rights),
            "o dispositivo \x82 do grupo dialout (modo 0660): acrescente o usu\xA0rio a esse grupo "
            "(usermod -aG dialout <usu\xA0rio>) e entre de novo na sess\xC6o");

  rights.user_listed_in_group = true;
  EXPECT_EQ(
      permission_advice(rights),
      "o usu\xA0rio j\xA0 est\xA0 no grupo dialout, mas esta sess\xC6o come\x87ou antes: saia "
      "e entre de novo na sess\xC6o");

  rights.mode = 0640;  // the group may read, not write: joining it is no help
  const std::string advice = permission_advice(rights);
  EXPECT_EQ(advice.find("usermod"), std::string::npos) << advice;
  EXPECT_NE(advice.find("s\xA2 o dono (root) pode escrever nele"), std::string::npos) << advice;
  EXPECT_NE(advice.find("modo 0640"), std::string::npos) << advice;
  // The same text as the port message's, without the "; " that follows the
  // system's reason there.
  EXPECT_EQ("; " + advice, device_permission_hint(0640, "root", "dialout"));
}

}  // namespace
}  // namespace tamiro::diag
