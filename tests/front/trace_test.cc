// The run's trace: its settings, its lines for each kind of exchange, its
// file and profile lines, its bound, and a trace that cannot be written.
#include "front/trace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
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
#include "tests/support/run_fixture.h"
#include "tests/support/system_reasons.h"
#include "wire/hex.h"
#include "wire/protocol.h"
#include "wire/trace_line.h"

namespace tamiro {
namespace {

using testing::kStandardProfile;

// One line of the trace, taken apart.
struct Line {
  // For "2026-12-25 09:31:02.143 tamiro exit 1" the kind is "exit" and the text is "1"; the date
  // and time are matched but not kept.
  std::string kind;
  std::string text;
};

// "<date> <time> tamiro <kind> <text>".
const std::regex kLineLayout(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} tamiro (\w+) ?(.*)$)");
// A frame's text: begin-end, count, hex, |printable|, outcome.
const std::regex kFrameLayout(
    R"(^(\d\d:\d\d:\d\d\.\d{3})-(\d\d:\d\d:\d\d\.\d{3}) (\d+) bytes? ((?:[0-9a-f]{2} ?)*)\|(.*)\| (.+)$)");

// The lines that give a file's content for the lab, apart from the story.
bool is_content_kind(const std::string& kind) {
  return kind == "commandfile" || kind == "profilefile" || kind == "reductionfile" ||
         kind == "returnfile";
}

// The trace's lines; the content lines only when asked for.
std::vector<Line> parse(const std::string& log, bool with_content = false) {
  std::vector<Line> lines;
  std::istringstream in(log);
  std::string text;
  while (std::getline(in, text)) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(text, m, kLineLayout)) << text;
    if (m.size() != 3 || (!with_content && is_content_kind(m[1]))) continue;
    lines.push_back({m[1], m[2]});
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
  std::string digits = m[4];
  std::erase(digits, ' ');
  const std::string bytes = hex::parse(digits).value_or("<not hex>");
  EXPECT_EQ(std::to_string(bytes.size()), m[3].str()) << line.text;
  EXPECT_EQ(trace_line::printable(bytes), m[5].str()) << line.text;
  return {bytes, m[6]};
}

class TraceTest : public ::testing::Test {
 protected:
  // There is no trace or run yet: a test may first write its own profile or command file, then
  // must call open() before dispatch().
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
    settings.root = dir.path();
    settings.devices = {"EMULADOR", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
    std::string problem;
    trace = Trace::open(pc, settings, problem);
    ASSERT_NE(trace, nullptr) << problem;
    traced = std::make_unique<TracingPlatform>(pc, *trace);
    run = std::make_unique<::tamiro::Run>(*traced);
    run->IMODOESCRITA = 1;
    attach_trace(*run, trace.get());
  }
  void close() {
    run.reset();
    traced.reset();
    trace.reset();
  }

  void dispatch(std::string_view text) {
    // The buffer is cleared first so that a short command is not followed by the tail of a longer
    // earlier one. The text must fit in BUFRX, as the copy has no bound of its own.
    run->BUFRX.fill('\0');
    std::copy(text.begin(), text.end(), run->BUFRX.begin());
    FORMATATXTORVI(*run);
  }

  std::vector<Line> lines(bool with_content = false) const {
    return parse(dir.read("trace.log"), with_content);
  }
  // A file of the run as the trace names it: its host path.
  std::string host(std::string_view name) const { return (dir.path() / name).string(); }
  std::vector<std::string> kinds() const {
    std::vector<std::string> k;
    for (const Line& line : lines()) k.push_back(line.kind);
    return k;
  }

  // The directory is declared before the machine because `pc` is built from its path, and members
  // are initialised in order of declaration.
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
  EXPECT_EQ(sent.outcome, "sent; gaps 2.000-2.000 ms") << "with the pacing the sender kept";
  ASSERT_FALSE(printer.frames().empty());
  EXPECT_EQ(sent.bytes, printer.frames()[0].bytes) << "the frame as it went out";

  const Frame reply = frame_of(all[2]);
  EXPECT_EQ(reply.outcome, "error 00; status 006000000; sum right");
  EXPECT_EQ(reply.bytes, testing::ScriptedPrinter::reply("00")) << "with its check bytes";

  EXPECT_EQ(all[3].text, host("Status.txt") + " 9 bytes \"006000000\" from the printer's error 00")
      << "with where the status came from";
}

// The wrapper is the machine: the same bytes reach the printer at the same
// (virtual) times with the trace on as with it off.
TEST_F(TraceTest, ATracedRunTalksToThePrinterExactlyAsAnUntracedOne) {
  // Pairs each byte with its arrival time, so the comparison covers the pacing of the line as well
  // as the data.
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
  // Two empty lists would also be equal, so the traced side must first be shown to have sent
  // something.
  ASSERT_FALSE(printer.bytes().empty());
  EXPECT_EQ(arrivals(printer), arrivals(plain_printer));
  // Equal clocks show that tracing itself takes no virtual time.
  EXPECT_EQ(pc.now_ns(), plain_pc.now_ns());
}

TEST_F(TraceTest, FailedExchangesSayWhatHappenedAndAfterHowLong) {
  const struct {
    const char* name;
    void (*script)(testing::ScriptedPrinter&);
    const char* kind;
    const char* outcome;  // a frame line's outcome, or an event's text
    const char* status;
    const char* source;
  } cases[] = {
      {"silent", [](testing::ScriptedPrinter& p) { p.silence(); }, "reply",
       "time-out: no whole reply after 40.1 s of silence", "006016001",
       "a time-out: no whole reply"},
      {"nak", [](testing::ScriptedPrinter& p) { p.nak(); }, "reply",
       "NAK: the printer refused the frame, or it was a noise byte 0x15 (then a later line names "
       "the frame's late reply); status 021",
       "021", "a NAK"},
      {"error", [](testing::ScriptedPrinter& p) { p.answer("05"); }, "reply",
       "error 05; status 006005001; sum right", "006005001", "the printer's error 05"},
      {"cts down", [](testing::ScriptedPrinter& p) { p.set_cts(false); }, "send",
       "not sent whole: the printer kept CTS down (11 polls); 0 of 11 bytes went out", "006016001",
       "the frame not sent whole: the printer kept CTS down"},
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
    EXPECT_EQ(all.back().text, host("Status.txt") + " " +
                                   std::to_string(std::string(c.status).size()) + " bytes \"" +
                                   c.status + "\" from " + c.source);
  }
}

TEST_F(TraceTest, ATimeOutTakesItsFortySecondsOnTheTrace) {
  open();
  printer.silence();
  dispatch("00|");
  // A named copy, because the match below keeps pointing into its text and lines() returns a
  // temporary.
  const Line reply = lines()[2];
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      reply.text, m,
      std::regex(R"(^(\d\d):(\d\d):(\d\d)\.(\d{3})-(\d\d):(\d\d):(\d\d)\.(\d{3}))")));
  // `first` is the group holding the hours: 1 for the begin time, 5 for the end. 09:31:02.143
  // gives 34,262,143 ms.
  auto ms = [&](int first) {
    return ((std::stol(m[first]) * 60 + std::stol(m[first + 1])) * 60 + std::stol(m[first + 2])) *
               1000 +
           std::stol(m[first + 3]);
  };
  // The trace gives only times of day, so a wait across midnight would come out negative. From
  // 23:59:50.000 to 00:00:30.100 is -86,359,900 ms; adding a day gives 40,100, and the remainder
  // leaves it so.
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
  // MAIN returns 1 although the exchange failed; the failure shows in Status.txt and in the trace.
  EXPECT_EQ(MAIN(*run, {}), 1);
  EXPECT_EQ(pc.console_output(), "") << "the console says nothing new";
  EXPECT_EQ(dir.read("Status.txt"), "006016001");
  const std::vector<Line> all = lines();
  // Going through MAIN adds the "start" and "exit" lines, which tests that call dispatch() do not
  // get.
  ASSERT_EQ(kinds(),
            (std::vector<std::string>{"start", "command", "send", "reply", "file", "exit"}));
  EXPECT_EQ(all[1].text, "06|");
  EXPECT_NE(all[2].text.find("|."), std::string::npos);
  EXPECT_NE(all[2].text.find("241"), std::string::npos) << "which exchange: " << all[2].text;
  EXPECT_EQ(frame_of(all[3]).outcome, "time-out: no whole reply after 40.1 s of silence");
}

// The send line gives the least and the greatest gap the sender kept: a
// printer that held CTS down in the middle of the frame shows as a long
// gap, and the 2 ms floor as the least.
TEST_F(TraceTest, TheSendLineGivesThePacingTheSenderKept) {
  open();
  printer.drop_cts_after(3, 150'000'000);  // 150 ms
  printer.answer("00");
  dispatch("00|");
  const std::vector<Line> all = lines();
  ASSERT_EQ(kinds(), (std::vector<std::string>{"command", "send", "reply", "file"}));
  const std::string outcome = frame_of(all[1]).outcome;
  ASSERT_TRUE(outcome.starts_with("sent; gaps 2.000-") && outcome.ends_with(" ms")) << outcome;
  const double most = std::stod(outcome.substr(std::string("sent; gaps 2.000-").size()));
  EXPECT_GE(most, 150.0) << outcome;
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
  EXPECT_EQ(all[3].text, host("Status.txt") +
                             " 9 bytes \"006016001\" from the frame not sent: the port cannot be "
                             "used: porta 5 inexistente: NUMPORTA deve ser de 0 a 3");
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
  EXPECT_EQ(all[0].text, host("TAMIRO.INI") + " [TORVI] TOTSUPR=00000000000150 (was TOTSUPR=1)");
  EXPECT_EQ(all[1].text, host("Retorno.txt") + " 10 bytes");
  EXPECT_EQ(all[2].text,
            host("DadRedu.txx") + " 6 bytes (renamed from " + host("DadTemp.txx") + ")");
}

// What the lab needs to run the command again: the command file's bytes,
// the profile at the start, DadRedu.txx by the trace file's first run only,
// and Retorno.txt's content each time it is written.
TEST_F(TraceTest, ContentLinesGiveTheFilesTheLabNeeds) {
  const std::string command =
      "\x1b\xfb"
      "06|"
      "\x1b";
  dir.write("TamiRO.cmd", command);
  dir.write("DadRedu.txx", std::string(614, '0'));
  open();
  printer.silence();
  EXPECT_EQ(MAIN(*run, {}), 1);
  ASSERT_EQ(CRIAARQUIVORETORNO(*run, "0123456789"), 1);
  std::map<std::string, std::vector<trace_line::Content>> got;
  std::vector<std::string> order;
  for (const Line& line : lines(true)) {
    if (!is_content_kind(line.kind)) continue;
    trace_line::Content c;
    ASSERT_TRUE(trace_line::read_content(line.text, c)) << line.text;
    got[line.kind].push_back(c);
    order.push_back(line.kind);
  }
  ASSERT_GE(order.size(), 4u);
  EXPECT_EQ(order[0], "commandfile");
  EXPECT_EQ(order[1], "profilefile");
  EXPECT_EQ(order[2], "reductionfile");
  EXPECT_EQ(got["commandfile"].at(0).bytes, command);
  EXPECT_EQ(got["profilefile"].at(0).bytes, std::string(kStandardProfile));
  EXPECT_EQ(got["reductionfile"].at(0).bytes, std::string(614, '0'));
  ASSERT_EQ(got["returnfile"].size(), 1u);
  EXPECT_EQ(got["returnfile"].back().bytes, dir.read("Retorno.txt"));
  EXPECT_TRUE(got["returnfile"].back().whole());

  // The next run on the same trace file leaves DadRedu.txx out.
  close();
  open();
  printer.silence();
  EXPECT_EQ(MAIN(*run, {}), 1);
  std::size_t reductions = 0;
  for (const Line& line : lines(true)) reductions += line.kind == "reductionfile";
  EXPECT_EQ(reductions, 1u);
}

TEST(TraceContentTest, ContentLinesReadBackAndBoundedOnesSaySo) {
  struct Case {
    std::string path, bytes;
    std::uint64_t size;
  };
  const Case cases[] = {{"/srv/pdv/Retorno.txt", "00\r\n", 4},
                        {"/a b:c/TAMIRO.INI", "", 0},
                        {"C:\\PDV\\TamiRO.cmd", std::string("\x1b\xfb\x00\xff", 4), 4},
                        {"/x/Retorno.txt", "0123", 70'000}};
  for (const Case& c : cases) {
    trace_line::Content back;
    const std::string text = trace_line::content(c.path, c.bytes, c.size);
    ASSERT_TRUE(trace_line::read_content(text, back)) << text;
    EXPECT_TRUE(back.present);
    EXPECT_EQ(back.bytes, c.bytes) << text;
    EXPECT_EQ(back.size, c.size) << text;
    EXPECT_EQ(back.whole(), c.bytes.size() == c.size) << text;
  }
  trace_line::Content none;
  ASSERT_TRUE(trace_line::read_content(trace_line::no_content("/srv/DadRedu.txx"), none));
  EXPECT_FALSE(none.present);
  // A count its bytes do not fill, and bytes that are not hexadecimal.
  for (std::string_view bad :
       {"3 bytes /p: 01 02", "2 bytes /p: 01 zz", "1 bytes (first 2) /p: 01 02", "bytes /p:"}) {
    EXPECT_FALSE(trace_line::read_content(bad, none)) << bad;
  }
}

TEST_F(TraceTest, AFileNotCreatedIsNamedWithTheReasonAndTheRunSeesTheSameReason) {
  open();
  run->CPATH.fill('\0');
  const std::string missing = "NODIR\\";
  std::copy(missing.begin(), missing.end(), run->CPATH.begin());
  EXPECT_EQ(CRIAARQUIVOSTATUS(*run, kStatusDone), 0);
  const std::string reason =
      full_name(dir.path() / "NODIR" / "Status.txt") + ": " + testing::reason_no_such_path();
  EXPECT_EQ(run->platform.last_error(), reason);
  const std::vector<Line> all = lines();
  ASSERT_EQ(kinds(), (std::vector<std::string>{"file", "console", "console", "console"}));
  EXPECT_EQ(all[0].text, (dir.path() / "NODIR" / "Status.txt").string() + " not created: " + reason)
      << "the host's path, not the DOS name";
  EXPECT_EQ(all[1].text, std::string(kStatusNotCreatedMessage));
  EXPECT_EQ(all[2].text, reason);
  EXPECT_EQ(all[3].text, "(waiting for a key)");
}

TEST_F(TraceTest, PassingItsLimitTheFileBecomesTheOneGenerationKept) {
  dir.write("trace.log.1", "an older generation\n");
  // A single exchange passes 200 bytes: its command, send and file lines alone come to about 230.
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
  // Both notes are in one file, and nothing of the two earlier runs is, since those moved to
  // trace.log.1.
  EXPECT_EQ(lines().size(), 2u);
}

TEST_F(TraceTest, ATraceThatCannotBeOpenedIsOffAndSaysWhy) {
  TraceSettings settings;
  settings.file = "no/such/dir/trace.log";
  settings.root = dir.path();
  std::string problem;
  EXPECT_EQ(Trace::open(pc, settings, problem), nullptr);
  EXPECT_EQ(problem, full_name(dir.path() / "no/such/dir/trace.log") + ": " +
                         testing::reason_no_such_path());
  settings.file.clear();
  EXPECT_EQ(Trace::open(pc, settings, problem), nullptr);
  EXPECT_EQ(problem, "") << "off is no problem";
}

TEST_F(TraceTest, ATraceThatStopsBeingWritableDoesNotChangeTheRun) {
  // /dev/full opens normally and then fails each write with "no space left", so the trace starts
  // and breaks only while the run is using it.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  open(kDefaultTraceLimit, "/dev/full");
  printer.answer("00");
  dispatch("00|");
  EXPECT_EQ(dir.read("Status.txt"), "006000000");
  EXPECT_EQ(printer.texts(), std::vector<std::string>{"130"});
}

// What a reply line says: what the reader made of it, the status it
// became, and whether its check bytes are the frame's sum (the reader uses
// a damaged reply all the same: the trace is how a bad line is told from
// a bad command).
TEST_F(TraceTest, AReplySaysTheStatusItBecameAndWhetherItsSumIsRight) {
  std::string damaged = testing::ScriptedPrinter::reply("00");
  damaged[4] ^= 0x01;  // a header byte changed on the line
  const std::string good = testing::ScriptedPrinter::reply("00");
  const std::uint16_t sum = protocol::checksum(damaged.substr(1, damaged.size() - 3));
  const std::string expected = hex::word(sum);
  const struct {
    const char* name;
    std::string bytes;
    const char* outcome;
    const char* status;
  } cases[] = {
      {"refused", testing::ScriptedPrinter::reply("41"), "error 41; status 006000001; sum right",
       "006000001"},
      {"damaged", damaged, nullptr, "006000000"},
      {"noise first", "\x55\xaa" + good, "error 00; status 006000000; sum right", "006000000"},
      {"no check bytes", good.substr(0, good.size() - 2),
       "error 00; status 006000000; no check bytes", "006000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir.path() / "trace.log");
    open();
    printer.answer_raw(c.bytes);
    dispatch("00|");
    close();
    const std::vector<Line> all = lines();
    ASSERT_EQ(all.size(), 4u);
    const Frame reply = frame_of(all[2]);
    EXPECT_EQ(reply.bytes, c.bytes) << "every byte as it came";
    const std::string outcome = c.outcome != nullptr
                                    ? std::string(c.outcome)
                                    : "error 00; status 006000000; sum wrong, expected " + expected;
    EXPECT_EQ(reply.outcome, outcome);
    EXPECT_EQ(dir.read("Status.txt"), c.status) << "the reader's own verdict";
  }
}

TEST(TraceLine, ReplySum) {
  const std::string good = protocol::build_reply(
      "123413"
      "00");
  std::string bad = good;
  bad.back() = static_cast<char>(bad.back() ^ 0x10);
  EXPECT_EQ(trace_line::reply_sum(good), "sum right");
  EXPECT_EQ(trace_line::reply_sum(good.substr(1)), "sum right") << "without its DC4";
  const std::uint16_t sum = protocol::checksum(good.substr(1, good.size() - 3));
  EXPECT_EQ(trace_line::reply_sum(bad), "sum wrong, expected " + hex::word(sum));
  EXPECT_EQ(trace_line::reply_sum(good.substr(0, good.size() - 1)), "no check bytes");
  EXPECT_EQ(trace_line::reply_sum("\x14\x02"
                                  "1234"),
            "no frame to check")
      << "no ETX";
  EXPECT_EQ(trace_line::reply_sum("\x15"), "no frame to check");
  // A known answer: "130" with the id 1234 sums to 0x0163.
  EXPECT_EQ(trace_line::reply_sum(std::string("\x02"
                                              "1234130\x03\x01\x63",
                                              11)),
            "sum right");
  EXPECT_EQ(trace_line::reply_sum(std::string("\x02"
                                              "1234130\x03\x01\x64",
                                              11)),
            "sum wrong, expected 0163");
}

// Names as the host opened them: a DOS PATH written with backslashes and
// in another letter case is the host's directory; a directory named in
// UTF-8 reads right; the application's own texts (code page 850) are
// turned into UTF-8.
// A noise byte 0x15 reads as a NAK ("021"); the printer's real reply to
// that frame comes after it. Wherever the next frame meets it (waiting when
// the port is opened, or arriving while the next frame's reply is read), the
// trace names it as that frame's late reply, with the printer's error
// number: the frame was taken.
TEST_F(TraceTest, ALateReplyIsNamedAsTheLateReplyOfItsFrame) {
  const std::string kNakNoise =
      "; its read had ended on a NAK (021), which was not the printer's: the printer took the "
      "frame";
  for (bool waiting_at_opening : {true, false}) {
    SCOPED_TRACE(waiting_at_opening ? "waiting when the port is opened" : "read after the frame");
    std::filesystem::remove(dir.path() / "trace.log");
    open();
    printer.answer_raw(std::string(1, static_cast<char>(protocol::kNak)), 10'000'000);
    dispatch("06|");
    ASSERT_EQ(dir.read("Status.txt"), "021");
    const std::string id = printer.frames().back().id;
    const std::string late = protocol::build_reply(id + "24" + "00");
    printer.send(late, pc.now_ns() + (waiting_at_opening ? 0 : 5'000'000));
    if (waiting_at_opening) pc.advance_ns(50'000'000);
    printer.answer("00");
    dispatch("06|");
    close();
    EXPECT_EQ(dir.read("Status.txt"), "006000000");

    const std::vector<Line> all = lines();
    const std::string named = "the late reply to the frame " + id + " \"24\", error 00" + kNakNoise;
    if (waiting_at_opening) {
      ASSERT_EQ(kinds(), (std::vector<std::string>{"command", "send", "reply", "file", "command",
                                                   "dropped", "send", "reply", "file"}));
      const Frame dropped = frame_of(all[5]);
      EXPECT_EQ(dropped.bytes, late);
      EXPECT_EQ(dropped.outcome,
                "before the frame (13 of them when the port was opened): " + named);
      EXPECT_EQ(frame_of(all[7]).outcome, "error 00; status 006000000; sum right");
    } else {
      ASSERT_EQ(kinds(), (std::vector<std::string>{"command", "send", "reply", "file", "command",
                                                   "send", "reply", "file"}));
      const Frame reply = frame_of(all[6]);
      EXPECT_EQ(reply.bytes, late + testing::ScriptedPrinter::reply("00"));
      EXPECT_EQ(reply.outcome,
                "after " + named + ", dropped: error 00; status 006000000; sum right");
    }
  }
}

// Each Status.txt line says why that status was written: 19| refused by
// the printer (error 41 in a reply read plain) answers "006000001" of its
// own after the reply's "006000000".
TEST_F(TraceTest, EachStatusSaysWhyItWasWritten) {
  open();
  printer.answer("41");
  dispatch("19|");
  EXPECT_EQ(dir.read("Status.txt"), "006000001");
  std::vector<Line> all = lines();
  ASSERT_EQ(kinds(), (std::vector<std::string>{"command", "send", "reply", "file", "file"}));
  EXPECT_EQ(frame_of(all[2]).outcome, "plain read; status 006000000; sum right");
  EXPECT_EQ(all[3].text, host("Status.txt") +
                             " 9 bytes \"006000000\" from a plain read (its error digits not "
                             "counted)");
  EXPECT_EQ(all[4].text, host("Status.txt") +
                             " 9 bytes \"006000001\" from command 19's own status (its last "
                             "reply, read plain, holds only the error number 41: the printer "
                             "refused it)");
  close();

  const struct {
    const char* command;
    const char* source;
  } cases[] = {
      {"01|", "the dispatcher: this command is answered as not carried out"},
      {"39|", "the dispatcher: this command is not supported"},
      {"58|Dolar", "command 58's own status"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    std::filesystem::remove(dir.path() / "trace.log");
    open();
    dispatch(c.command);
    close();
    all = lines();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().kind, "file");
    EXPECT_TRUE(all.back().text.ends_with(std::string("\" from ") + c.source)) << all.back().text;
  }
}

// A command text with zero bytes (UTF-16) is refused: the trace shows its
// bytes, a zero as \0, and why the status was written.
TEST_F(TraceTest, ACommandTextWithZeroBytesShowsThemEscaped) {
  dir.write("TamiRO.cmd", std::string("\xFF\xFE\x1B\x00\xFB\x00"
                                      "0\x00"
                                      "6\x00|\x00\x1B\x00",
                                      14));
  open();
  EXPECT_EQ(MAIN(*run, {}), 1);
  EXPECT_TRUE(printer.bytes().empty());
  const std::vector<Line> all = lines();
  ASSERT_EQ(kinds(), (std::vector<std::string>{"start", "command", "console", "file", "exit"}));
  EXPECT_EQ(all[1].text, "\\00\\06\\0|\\0");
  EXPECT_TRUE(
      all[2].text.starts_with("Arquivo de comando com bytes 0 (NUL) no texto do comando "
                              "(4 de 7 bytes, o primeiro na posi\xC3\xA7\xC3\xA3o 0): "
                              "parece gravado em UTF-16"))
      << all[2].text;
  EXPECT_EQ(all[3].text, host("Status.txt") +
                             " 9 bytes \"006000001\" from the command file: its text holds a zero "
                             "byte");
}

TEST_F(TraceTest, NamesAreTheHostsPathsAndTextsReadRightInUtf8) {
#ifdef _WIN32
  GTEST_SKIP() << "a name's bytes are the POSIX host's own there";
#endif
  const std::string utf8_dir = "TRANSFER\xC3\x8ANCIA";  // "TRANSFERÊNCIA" in UTF-8
  std::filesystem::create_directories(dir.path() / "troca" / utf8_dir);
  open();
  run->CPATH.fill('\0');
  const std::string dos_path = "TROCA\\" + utf8_dir + "\\";
  std::copy(dos_path.begin(), dos_path.end(), run->CPATH.begin());
  printer.answer("00");
  dispatch("34|A\x80\x90O|");  // "AÇÉO" in code page 850
  close();
  const std::vector<Line> all = lines();
  ASSERT_EQ(kinds(), (std::vector<std::string>{"command", "send", "reply", "file"}));
  EXPECT_EQ(all[0].text, "34|A\xC3\x87\xC3\x89O|");
  EXPECT_EQ(all[3].text, host("troca/" + utf8_dir + "/Status.txt") +
                             " 9 bytes \"006000000\" from the printer's error 00");
  EXPECT_TRUE(dir.exists("troca/" + utf8_dir + "/Status.txt"));
}

// The generation kept is only ever a file that passed the bound: a run
// whose file was renamed already by another run, while a third began a
// fresh one under the name, leaves the fresh one where it is.
TEST_F(TraceTest, ARunFindingItsFileRotatedAlreadyLeavesTheFreshOneAlone) {
  TraceSettings settings;
  settings.file = "trace.log";
  settings.max_bytes = 100;
  settings.root = dir.path();
  std::string problem;
  auto first = Trace::open(pc, settings, problem);
  auto second = Trace::open(pc, settings, problem);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  first->note("note", "first " + std::string(200, 'a'));
  first.reset();  // past the bound: renamed
  ASSERT_TRUE(dir.exists("trace.log.1"));
  auto third = Trace::open(pc, settings, problem);
  third->note("note", "third");
  third.reset();   // a fresh file, under the bound
  second.reset();  // its file past the bound, but no longer under the name
  EXPECT_NE(dir.read("trace.log.1").find("first aaa"), std::string::npos)
      << "the full generation stays";
  EXPECT_NE(dir.read("trace.log").find("note third"), std::string::npos) << "the fresh file stays";
}

// The trace never follows a link planted under its name: a link to a file
// (written through, it would be the link's target) and a dangling link
// (whose target the open would create) are refused, and their targets left
// as they were. A character device named as the trace still works.
TEST_F(TraceTest, ALinkUnderTheTracesNameIsRefusedAndADeviceWorks) {
  std::error_code ec;
  dir.write("victim", "precious\n");
  std::filesystem::create_symlink(dir.path() / "victim", dir.path() / "planted.log", ec);
  if (ec) GTEST_SKIP() << "no links here: " << ec.message();
  std::filesystem::create_symlink(dir.path() / "made-by-link", dir.path() / "dangling.log");
  for (const char* name : {"planted.log", "dangling.log"}) {
    SCOPED_TRACE(name);
    TraceSettings settings;
    settings.file = name;
    settings.root = dir.path();
    std::string problem;
    EXPECT_EQ(Trace::open(pc, settings, problem), nullptr);
    EXPECT_NE(problem.find(name), std::string::npos) << problem;
  }
  EXPECT_EQ(dir.read("victim"), "precious\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "made-by-link"));

  if (!std::filesystem::is_character_file("/dev/null")) GTEST_SKIP() << "no /dev/null";
  open(kDefaultTraceLimit, "/dev/null");
  printer.answer("00");
  dispatch("00|");
  close();
  EXPECT_EQ(dir.read("Status.txt"), "006000000");
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null")) << "not renamed away";
}

class TraceSettingsTest : public testing::RunFixture {
 protected:
  // The environment's value is passed in as text, so the tests do not touch the process's real
  // environment.
  TraceSettings settings(std::string_view profile, std::string_view environment = "") {
    write_profile(profile);
    return read_trace_settings(run, environment);
  }
};

TEST_F(TraceSettingsTest, LogIsReadWholeInItsCaseAndTheEnvironmentComesFirst) {
  // 226 characters in mixed case, to show that the name is neither cut short nor changed to one
  // case.
  const std::string long_name = "/var/log/Tamiro/" + std::string(200, 'x') + "/Trace.log";
  EXPECT_EQ(settings("[CONFIG]\r\nLOG=" + long_name + "\r\n").file, long_name);
  EXPECT_EQ(settings("[CONFIG]\r\nLOG=a.log\r\n", "/tmp/b.log").file, "/tmp/b.log");
  EXPECT_EQ(settings("[CONFIG]\r\nNUMPORTA=0\r\n").file, "") << "off";
  EXPECT_EQ(settings("[CONFIG]\r\nNUMPORTA=0\r\n", "/tmp/b.log").file, "/tmp/b.log");
}

TEST_F(TraceSettingsTest, LogMaxIsAPositiveNumberOfBytesOrTheDefault) {
  // "10M" must not be read as 10, and "-5" must not wrap round to a huge unsigned limit.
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
  // 20,812 days after 1970-01-01 is 2026-12-25, and 9 h 31 min 2 s is 34,262 s into that day.
  EXPECT_EQ(trace_line::date_time(at), "2026-12-25 09:31:02.143");
  EXPECT_EQ(trace_line::event(at, "tamiro", "exit", "1"), "2026-12-25 09:31:02.143 tamiro exit 1");
  // Beginning 22 ms earlier turns .143 into .121. The literal is split after \x02 because a hex
  // escape takes in the hex digits that follow it. 0x63 is printable and shows as "c"; the control
  // bytes show as dots.
  EXPECT_EQ(trace_line::frame(at, "torvi-emu", "frame", at - 22, at,
                              std::string("\x02"
                                          "1234130\x03\x01\x63",
                                          11),
                              "good"),
            "2026-12-25 09:31:02.143 torvi-emu frame 09:31:02.121-09:31:02.143 11 bytes "
            "02 31 32 33 34 31 33 30 03 01 63 |.1234130..c| good");
  // With no bytes the hex column disappears along with its space, leaving "0 bytes ||".
  EXPECT_EQ(trace_line::frame(at, "tamiro", "reply", at, at, "", "time-out"),
            "2026-12-25 09:31:02.143 tamiro reply 09:31:02.143-09:31:02.143 0 bytes || time-out");
  // The edges of the printable range: 0x7f and 0x80 become dots, while space and "~" stay.
  EXPECT_EQ(trace_line::printable("\x7f\x80 ~"), ".. ~");
}

}  // namespace
}  // namespace tamiro
