// The run's trace: its settings, its lines for each kind of exchange, its
// file and profile lines, its bound, and a trace that cannot be written.
#include "front/trace.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "front/dispatcher.h"
#include "front/exchange_files.h"
#include "front/profile.h"
#include "front/run.h"
#include "front/startup.h"
#include "front/traced_platform.h"
#include "printer/sent_frames.h"
#include "printer/trace_line.h"
#include "tests/support/run_fixture.h"

namespace tamiro {
namespace {

using testing::kStandardProfile;

// One line of the trace, taken apart.
struct Line {
  std::string kind;
  std::string text;
};

// "<date> <time> tamiro <kind> <text>".
const std::regex kLineLayout(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} tamiro (\w+) ?(.*)$)");
// A frame's text: begin-end, count, hex, |printable|, outcome.
const std::regex kFrameLayout(
    R"(^(\d\d:\d\d:\d\d\.\d{3})-(\d\d:\d\d:\d\d\.\d{3}) (\d+) bytes? ((?:[0-9a-f]{2} ?)*)\|(.*)\| (.+)$)");

std::vector<Line> parse(const std::string& log) {
  std::vector<Line> lines;
  std::istringstream in(log);
  std::string text;
  while (std::getline(in, text)) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(text, m, kLineLayout)) << text;
    // The file of the frames sent is kept open for the run and reported
    // when the run ends; it tells nothing of the exchanges.
    if (m.size() == 3 && m[1] == "file" && m[2].str().starts_with(kSentFramesFile)) continue;
    if (m.size() == 3) lines.push_back({m[1], m[2]});
  }
  return lines;
}

// A frame line's parts, checked against each other: the hex and the
// printable text are the same bytes, and the count is theirs.
struct Frame {
  std::string bytes;
  std::string outcome;
};

Frame frame_of(const Line& line) {
  std::smatch m;
  EXPECT_TRUE(std::regex_match(line.text, m, kFrameLayout)) << line.text;
  if (m.size() != 7) return {};
  EXPECT_LE(m[1].str(), m[2].str()) << "begins before it ends: " << line.text;
  std::string bytes;
  std::istringstream hex(m[4]);
  std::string pair;
  while (hex >> pair) bytes.push_back(static_cast<char>(std::stoi(pair, nullptr, 16)));
  EXPECT_EQ(std::to_string(bytes.size()), m[3].str()) << line.text;
  EXPECT_EQ(trace_line::printable(bytes), m[5].str()) << line.text;
  return {bytes, m[6]};
}

class TraceTest : public ::testing::Test {
 protected:
  TraceTest() {
    pc.attach(0, printer);
    dir.write("TAMIRO.INI", kStandardProfile);
  }

  // Opens the trace and a run on the traced machine, as the program's main
  // does.
  void open(std::uint64_t max_bytes = kDefaultTraceLimit, std::string file = "trace.log") {
    TraceSettings settings;
    settings.file = std::move(file);
    settings.max_bytes = max_bytes;
    settings.devices = {"EMULADOR", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
    std::string problem;
    trace = Trace::open(pc, settings, problem);
    ASSERT_NE(trace, nullptr) << problem;
    traced = std::make_unique<TracingPlatform>(pc, *trace);
    run = std::make_unique<::tamiro::Run>(*traced);
    run->IMODOESCRITA = 1;
    run->trace = trace.get();
  }
  void close() {
    run.reset();
    traced.reset();
    trace.reset();
  }

  void dispatch(std::string_view text) {
    run->BUFRX.fill('\0');
    std::copy(text.begin(), text.end(), run->BUFRX.begin());
    FORMATATXTORVI(*run);
  }

  std::vector<Line> lines() const { return parse(dir.read("trace.log")); }
  std::vector<std::string> kinds() const {
    std::vector<std::string> k;
    for (const Line& line : lines()) k.push_back(line.kind);
    return k;
  }

  testing::TempDir dir;
  testing::ScriptedPrinter printer;
  SimulatedPc pc{dir.path()};
  std::unique_ptr<Trace> trace;
  std::unique_ptr<TracingPlatform> traced;
  std::unique_ptr<::tamiro::Run> run;
};

TEST_F(TraceTest, AnExchangeIsItsFrameItsReplyAndTheStatusItGave) {
  open();
  printer.answer("00");
  dispatch("00|");
  const std::vector<Line> all = lines();
  ASSERT_EQ(kinds(), (std::vector<std::string>{"command", "send", "reply", "file"}));
  EXPECT_EQ(all[0].text, "00|");

  const Frame sent = frame_of(all[1]);
  EXPECT_EQ(sent.outcome, "sent");
  ASSERT_FALSE(printer.frames().empty());
  EXPECT_EQ(sent.bytes, printer.frames()[0].bytes) << "the frame as it went out";

  const Frame reply = frame_of(all[2]);
  EXPECT_EQ(reply.outcome, "error 00");
  EXPECT_EQ(reply.bytes, testing::ScriptedPrinter::reply("00")) << "with its check bytes";

  EXPECT_EQ(all[3].text, "Status.txt 9 bytes \"006000000\"");
}

// The wrapper is the machine: the same bytes reach the printer at the same
// (virtual) times with the trace on as with it off.
TEST_F(TraceTest, ATracedRunTalksToThePrinterExactlyAsAnUntracedOne) {
  auto arrivals = [](const testing::ScriptedPrinter& p) {
    std::vector<std::pair<std::uint8_t, std::uint64_t>> out;
    for (const auto& b : p.bytes()) out.emplace_back(b.value, b.at_ns);
    return out;
  };
  testing::TempDir plain_dir;
  testing::ScriptedPrinter plain_printer;
  SimulatedPc plain_pc{plain_dir.path()};
  plain_pc.attach(0, plain_printer);
  ::tamiro::Run plain(plain_pc);
  plain.IMODOESCRITA = 1;
  const std::string sale = "09|7891234500017|PRODUTO UM                   |01|0001|00000150|0010|";
  std::copy(sale.begin(), sale.end(), plain.BUFRX.begin());
  FORMATATXTORVI(plain);
  plain_pc.advance_ns(10'000'000);

  open();
  dispatch(sale);
  pc.advance_ns(10'000'000);
  ASSERT_FALSE(printer.bytes().empty());
  EXPECT_EQ(arrivals(printer), arrivals(plain_printer));
  EXPECT_EQ(pc.now_ns(), plain_pc.now_ns());
}

TEST_F(TraceTest, FailedExchangesSayWhatHappenedAndAfterHowLong) {
  const struct {
    const char* name;
    void (*script)(testing::ScriptedPrinter&);
    const char* kind;
    const char* outcome;  // a frame line's outcome, or an event's text
    const char* status;
  } cases[] = {
      {"silent", [](testing::ScriptedPrinter& p) { p.silence(); }, "reply",
       "time-out: no whole reply after 40.1 s of silence", "006016001"},
      {"nak", [](testing::ScriptedPrinter& p) { p.nak(); }, "reply",
       "NAK: the printer refused the frame", "021"},
      {"error", [](testing::ScriptedPrinter& p) { p.answer("05"); }, "reply", "error 05",
       "006005001"},
      {"cts down", [](testing::ScriptedPrinter& p) { p.set_cts(false); }, "send",
       "not sent whole: the printer kept CTS down (11 polls); 0 of 11 bytes went out", "006016001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir.path() / "trace.log");
    printer.set_cts(true);
    open();
    c.script(printer);
    dispatch("00|");
    close();
    const std::vector<Line> all = lines();
    ASSERT_GE(all.size(), 3u);
    const Line& failed = all[all.size() - 2];
    EXPECT_EQ(failed.kind, c.kind);
    EXPECT_EQ(frame_of(failed).outcome, c.outcome);
    EXPECT_EQ(all.back().text, "Status.txt " + std::to_string(std::string(c.status).size()) +
                                   " bytes \"" + c.status + "\"");
  }
}

TEST_F(TraceTest, ATimeOutTakesItsFortySecondsOnTheTrace) {
  open();
  printer.silence();
  dispatch("00|");
  const Line reply = lines()[2];
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      reply.text, m,
      std::regex(R"(^(\d\d):(\d\d):(\d\d)\.(\d{3})-(\d\d):(\d\d):(\d\d)\.(\d{3}))")));
  auto ms = [&](int first) {
    return ((std::stol(m[first]) * 60 + std::stol(m[first + 1])) * 60 + std::stol(m[first + 2])) *
               1000 +
           std::stol(m[first + 3]);
  };
  const long span = (ms(5) - ms(1) + 86'400'000) % 86'400'000;
  EXPECT_GE(span, 40'000);
  EXPECT_LT(span, 41'000);
}

TEST_F(TraceTest, APrinterThatNeverAnswersKeepsTheConsoleAndTheTraceNamesTheExchange) {
  dir.write("TamiRO.cmd",
            "\x1b\xfb"
            "06|"
            "\x1b");
  open();
  printer.silence();
  EXPECT_EQ(MAIN(*run, {}), 1);
  EXPECT_EQ(pc.console_output(), "") << "the console says nothing new";
  EXPECT_EQ(dir.read("Status.txt"), "006016001");
  const std::vector<Line> all = lines();
  ASSERT_EQ(kinds(),
            (std::vector<std::string>{"start", "command", "send", "reply", "file", "exit"}));
  EXPECT_EQ(all[1].text, "06|");
  EXPECT_NE(all[2].text.find("|."), std::string::npos);
  EXPECT_NE(all[2].text.find("241"), std::string::npos) << "which exchange: " << all[2].text;
  EXPECT_EQ(frame_of(all[3]).outcome, "time-out: no whole reply after 40.1 s of silence");
}

TEST_F(TraceTest, FramesThatCannotGoOutSayWhy) {
  open();
  run->IPORTA = 5;
  dispatch("00|");
  std::vector<Line> all = lines();
  ASSERT_EQ(kinds(), (std::vector<std::string>{"command", "console", "send", "file"}));
  EXPECT_EQ(all[1].text, "Erro na porta serial porta 5 inexistente: NUMPORTA deve ser de 0 a 3");
  EXPECT_EQ(
      all[2].text,
      "nothing sent: the port cannot be used: porta 5 inexistente: NUMPORTA deve ser de 0 a 3");
  EXPECT_EQ(all[3].text, "Status.txt 9 bytes \"006016001\"");
}

TEST_F(TraceTest, FilesAndProfileKeysWritten) {
  dir.write("TAMIRO.INI", "[CONFIG]\r\nNUMPORTA=0\r\n[TORVI]\r\nINICIODIA=0\r\nTOTSUPR=1\r\n");
  open();
  ASSERT_EQ(WRITEPRIVATEPROFILESTRING(*run, "TORVI", "TOTSUPR", "00000000000150", "TAMIRO.INI"), 1);
  ASSERT_EQ(CRIAARQUIVORETORNO(*run, "0123456789"), 1);
  dir.write("DadTemp.txx", "record");
  ASSERT_TRUE(run->platform.rename_file("DadTemp.txx", "DadRedu.txx"));
  const std::vector<Line> all = lines();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].kind, "profile");
  EXPECT_EQ(all[0].text, "TAMIRO.INI [TORVI] TOTSUPR=00000000000150 (was TOTSUPR=1)");
  EXPECT_EQ(all[1].text, "Retorno.txt 10 bytes");
  EXPECT_EQ(all[2].text, "DadRedu.txx 6 bytes (renamed from DadTemp.txx)");
}

TEST_F(TraceTest, AFileNotCreatedIsNamedWithTheReasonAndTheRunSeesTheSameReason) {
#ifdef _WIN32
  GTEST_SKIP() << "the reasons asserted are the POSIX host's texts";
#endif
  open();
  run->CPATH.fill('\0');
  const std::string missing = "NODIR\\";
  std::copy(missing.begin(), missing.end(), run->CPATH.begin());
  EXPECT_EQ(CRIAARQUIVOSTATUS(*run, kStatusDone), 0);
  const std::string reason =
      (dir.path() / "NODIR" / "Status.txt").string() + ": No such file or directory";
  EXPECT_EQ(run->platform.last_error(), reason);
  const std::vector<Line> all = lines();
  ASSERT_EQ(kinds(), (std::vector<std::string>{"file", "console", "console", "console"}));
  EXPECT_EQ(all[0].text, "NODIR\\Status.txt not created: " + reason);
  EXPECT_EQ(all[1].text, std::string(kStatusNotCreatedMessage));
  EXPECT_EQ(all[2].text, reason);
  EXPECT_EQ(all[3].text, "(waiting for a key)");
}

TEST_F(TraceTest, PassingItsLimitTheFileBecomesTheOneGenerationKept) {
  dir.write("trace.log.1", "an older generation\n");
  open(200);
  printer.answer("00");
  dispatch("00|");
  close();
  EXPECT_FALSE(dir.exists("trace.log"));
  const std::string first = dir.read("trace.log.1");
  EXPECT_NE(first.find("tamiro command 00|"), std::string::npos) << first;

  open(200);
  printer.answer("00");
  dispatch("13|");
  close();
  EXPECT_NE(dir.read("trace.log.1").find("command 13|"), std::string::npos) << "replaced";

  // Under the limit the file stays and the next run appends to it.
  open();
  trace->note("note", "one");
  close();
  open();
  trace->note("note", "two");
  close();
  EXPECT_EQ(lines().size(), 2u);
}

TEST_F(TraceTest, ATraceThatCannotBeOpenedIsOffAndSaysWhy) {
#ifdef _WIN32
  GTEST_SKIP() << "the reasons asserted are the POSIX host's texts";
#endif
  TraceSettings settings;
  settings.file = "no/such/dir/trace.log";
  std::string problem;
  EXPECT_EQ(Trace::open(pc, settings, problem), nullptr);
  EXPECT_EQ(problem,
            (dir.path() / "no/such/dir/trace.log").string() + ": No such file or directory");
  settings.file.clear();
  EXPECT_EQ(Trace::open(pc, settings, problem), nullptr);
  EXPECT_EQ(problem, "") << "off is no problem";
}

TEST_F(TraceTest, ATraceThatStopsBeingWritableDoesNotChangeTheRun) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  open(kDefaultTraceLimit, "/dev/full");
  printer.answer("00");
  dispatch("00|");
  EXPECT_EQ(dir.read("Status.txt"), "006000000");
  EXPECT_EQ(printer.texts(), std::vector<std::string>{"130"});
}

class TraceSettingsTest : public testing::RunFixture {
 protected:
  TraceSettings settings(std::string_view profile, std::string_view environment = "") {
    write_profile(profile);
    return read_trace_settings(run, environment);
  }
};

TEST_F(TraceSettingsTest, LogIsReadWholeInItsCaseAndTheEnvironmentComesFirst) {
  const std::string long_name = "/var/log/Tamiro/" + std::string(200, 'x') + "/Trace.log";
  EXPECT_EQ(settings("[CONFIG]\r\nLOG=" + long_name + "\r\n").file, long_name);
  EXPECT_EQ(settings("[CONFIG]\r\nLOG=a.log\r\n", "/tmp/b.log").file, "/tmp/b.log");
  EXPECT_EQ(settings("[CONFIG]\r\nNUMPORTA=0\r\n").file, "") << "off";
  EXPECT_EQ(settings("[CONFIG]\r\nNUMPORTA=0\r\n", "/tmp/b.log").file, "/tmp/b.log");
}

TEST_F(TraceSettingsTest, LogMaxIsAPositiveNumberOfBytesOrTheDefault) {
  const struct {
    const char* value;
    std::uint64_t bytes;
  } cases[] = {{"1048576", 1048576},
               {"0", kDefaultTraceLimit},
               {"10M", kDefaultTraceLimit},
               {"-5", kDefaultTraceLimit},
               {"", kDefaultTraceLimit}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(
        settings("[CONFIG]\r\nLOG=t.log\r\nLOGMAX=" + std::string(c.value) + "\r\n").max_bytes,
        c.bytes);
  }
  EXPECT_EQ(kDefaultTraceLimit, 10u * 1024 * 1024);
}

TEST(TraceLine, LayoutOfEventsAndFrames) {
  // 2026-12-25 09:31:02.143 local time, as local milliseconds.
  const trace_line::LocalMs at = ((20'812LL * 24 + 9) * 3600 + 31 * 60 + 2) * 1000 + 143;
  EXPECT_EQ(trace_line::date_time(at), "2026-12-25 09:31:02.143");
  EXPECT_EQ(trace_line::event(at, "tamiro", "exit", "1"), "2026-12-25 09:31:02.143 tamiro exit 1");
  EXPECT_EQ(trace_line::frame(at, "torvi-emu", "frame", at - 22, at,
                              std::string("\x02"
                                          "1234130\x03\x01\x63",
                                          11),
                              "good"),
            "2026-12-25 09:31:02.143 torvi-emu frame 09:31:02.121-09:31:02.143 11 bytes "
            "02 31 32 33 34 31 33 30 03 01 63 |.1234130..c| good");
  EXPECT_EQ(trace_line::frame(at, "tamiro", "reply", at, at, "", "time-out"),
            "2026-12-25 09:31:02.143 tamiro reply 09:31:02.143-09:31:02.143 0 bytes || time-out");
  EXPECT_EQ(trace_line::printable("\x7f\x80 ~"), ".. ~");
}

}  // namespace
}  // namespace tamiro
