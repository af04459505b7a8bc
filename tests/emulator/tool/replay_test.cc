// torvi-emu replay: the exchanges read back from a tamiro trace, the
// recorded replies echoing a new frame, frames not as recorded, and a
// till's run reproduced over a pseudo-terminal from the trace the built-in
// emulator left.
#include "emulator/tool/replay.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emulator/store.h"
#include "emulator/tool/emu_commands.h"
#include "emulator/tool/replay_system.h"
#include "tests/support/eventually.h"
#include "tests/support/tamiro_process.h"
#include "tests/support/temp_dir.h"
#include "wire/protocol.h"
#include "wire/trace_line.h"

namespace tamiro::emulator {
namespace {

// 2026-12-25 09:31:02.143, local milliseconds.
constexpr trace_line::LocalMs kAt = ((20'812LL * 24 + 9) * 3600 + 31 * 60 + 2) * 1000 + 143;

std::string line_of(std::string_view side, std::string_view kind, std::string_view bytes,
                    std::string_view outcome) {
  return trace_line::frame(kAt, side, kind, kAt, kAt, bytes, outcome) + "\n";
}

ReceivedFrame received(std::string_view id, std::string_view text) {
  return ReceivedFrame{std::string(id), std::string(text), text.size() + 8};
}

TEST(ReplayTest, TheExchangesAreEveryFrameSentWithTheReplyReadAfterIt) {
  const std::string sale = protocol::build_frame("0102", std::string(300, 'S'));  // a long one
  const std::string reply = "\x01\x7f" + protocol::build_reply(
                                             "010214"
                                             "00"
                                             "\\data");
  const std::string trace =
      trace_line::event(kAt, "tamiro", "start", "tamiro 1.03 pid 1") + "\n" +
      line_of("tamiro", "send", protocol::build_frame("0101", "130"), "sent") +
      line_of("tamiro", "reply",
              protocol::build_reply("010113"
                                    "00"),
              "error 00; status 006000000") +
      trace_line::event(kAt, "tamiro", "file", "/x/Status.txt 9 bytes \"006000000\"") + "\n" +
      line_of("torvi-emu", "frame", protocol::build_frame("0101", "130"), "good") +
      line_of("tamiro", "send",
              "\x02"
              "01",
              "not sent whole: the printer kept CTS down") +
      trace_line::event(kAt, "tamiro", "send", "nothing sent: the port cannot be used") + "\n" +
      line_of("tamiro", "send", sale, "sent") + line_of("tamiro", "reply", reply, "plain read") +
      line_of("tamiro", "send", protocol::build_frame("0103", "19"), "sent") +
      line_of("tamiro", "reply", "", "time-out: no whole reply after 40.1 s of silence");
  std::string problem;
  const std::vector<RecordedExchange> exchanges = read_exchanges(trace, problem);
  EXPECT_EQ(problem, "");
  ASSERT_EQ(exchanges.size(), 4u);
  EXPECT_EQ(exchanges[0].frame, protocol::build_frame("0101", "130"));
  EXPECT_EQ(exchanges[0].reply, protocol::build_reply("010113"
                                                      "00"));
  EXPECT_EQ(exchanges[0].line, 2u);
  EXPECT_FALSE(exchanges[0].held);
  EXPECT_TRUE(exchanges[1].held) << "the frame the printer held back with CTS";
  EXPECT_EQ(exchanges[1].held_bytes, 3u);
  EXPECT_EQ(exchanges[2].frame, sale) << "every byte of a long frame";
  EXPECT_EQ(exchanges[2].reply, reply) << "noise and all, as it came";
  EXPECT_EQ(exchanges[3].reply, "") << "a reply that never came";
  EXPECT_EQ(frame_text(exchanges[2].frame), std::string(300, 'S'));

  // A line whose hexadecimal field lost a byte is no record to replay.
  std::string cut = line_of("tamiro", "send", protocol::build_frame("0101", "130"), "sent");
  cut.erase(cut.find(" 31 33 30"), 3);
  EXPECT_TRUE(read_exchanges(cut, problem).empty());
  EXPECT_EQ(problem, "line 1: the send line's bytes do not agree with its count");
}

TEST(ReplayTest, ARecordedReplyEchoesTheNewFrameAndKeepsItsSumRightOrWrong) {
  const std::string recorded = protocol::build_frame("1234", "14ARROZ");
  const std::string reply = protocol::build_reply(
      "123414"
      "00"
      "\\x");
  const ReceivedFrame now = received("5678", "14ARROZ");
  const std::string echoed = echo_reply(reply, recorded, now);
  EXPECT_EQ(echoed, protocol::build_reply("567814"
                                          "00"
                                          "\\x"));
  EXPECT_EQ(trace_line::reply_sum(echoed), "sum right");

  // Damaged on the till's line: damaged the same way in the lab.
  std::string damaged = reply;
  damaged[10] ^= 0x04;  // a data byte
  const std::string echoed_damage = echo_reply(damaged, recorded, now);
  std::string expected = protocol::build_reply(
      "567814"
      "00"
      "\\x");
  expected[10] ^= 0x04;
  EXPECT_EQ(echoed_damage, expected);
  EXPECT_EQ(trace_line::reply_sum(echoed_damage).substr(0, 9), "sum wrong");

  // A header that does not echo the frame, a NAK, noise: as recorded.
  const std::string other = protocol::build_reply(
      "999999"
      "00");
  EXPECT_EQ(echo_reply(other, recorded, now), other);
  EXPECT_EQ(echo_reply("\x15", recorded, now), "\x15");
  EXPECT_EQ(echo_reply("\x01\x02\x55", recorded, now), std::string("\x01\x02\x55"))
      << "a reply cut short after its STX is left as it is (no id digits matched)";
}

TEST(ReplayTest, AFrameNotAsRecordedIsReportedAndAnsweredAsTheOptionSays) {
  const std::vector<RecordedExchange> exchanges = {
      {protocol::build_frame("0101", "130"),
       protocol::build_reply("010113"
                             "00"),
       4},
      {protocol::build_frame("0102", "19"),
       protocol::build_reply("010219"
                             "41"),
       9},
  };
  const std::string nak(1, static_cast<char>(protocol::kNak));
  for (Replay::OnMismatch how : {Replay::OnMismatch::kAnswer, Replay::OnMismatch::kRefuse}) {
    const bool refuse = how == Replay::OnMismatch::kRefuse;
    SCOPED_TRACE(refuse ? "refuse" : "answer");
    std::vector<std::string> reports;
    Replay replay(exchanges, how, [&](const std::string& line) { reports.push_back(line); });
    EXPECT_EQ(replay.answer(received("2222", "130"), true).bytes, protocol::build_reply("222213"
                                                                                        "00"));
    const Answer second = replay.answer(received("3333", "1A"), true);
    EXPECT_EQ(second.bytes, refuse ? nak
                                   : protocol::build_reply("33331A"
                                                           "41"))
        << "the header echoes the frame that came";
    EXPECT_EQ(replay.answer(received("4444", "19"), true).bytes, protocol::build_reply("444419"
                                                                                       "41"))
        << "the frame after a differing one is matched again";
    EXPECT_EQ(replay.answer(received("4444", "19"), true).bytes, nak) << "none left";
    EXPECT_EQ(replay.answer(received("4444", "19"), false).bytes, nak) << "a bad sum";
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0], std::string("exchange 2 (line 9): the frame differs: recorded \"19\", "
                                      "now \"1A\"; ") +
                              (refuse ? "refused" : "answered as recorded"));
    EXPECT_EQ(reports[1], "frame \"19\" past the 2 exchanges recorded: refused");
    EXPECT_EQ(reports[2], "a frame of 10 bytes with a bad sum: refused");
    EXPECT_EQ(replay.answered(), refuse ? 2u : 3u);
    EXPECT_EQ(replay.differed(), 1u);
  }
}

// After a frame not as recorded, the replay finds its place again on the
// next recorded frame with the same text, rather than answering every
// later frame with the reply of the one before it.
TEST(ReplayTest, AfterADifferingFrameItResynchronisesOnTheNextRecordedFrameWithTheSameText) {
  auto exchange = [](std::string_view id, std::string_view text, std::string_view error,
                     std::size_t line) {
    return RecordedExchange{protocol::build_frame(id, text),
                            protocol::build_reply(std::string(id) + std::string(text.substr(0, 2)) +
                                                  std::string(error)),
                            line};
  };
  // A sale, a second sale, the total, the payment.
  const std::vector<RecordedExchange> exchanges = {
      exchange("0101", "14ARROZ 150", "00", 1), exchange("0102", "14FEIJAO 890", "00", 2),
      exchange("0103", "19", "00", 3), exchange("0104", "1B01", "00", 4)};
  std::vector<std::string> reports;
  Replay replay(exchanges, Replay::OnMismatch::kAnswer,
                [&](const std::string& line) { reports.push_back(line); });
  // The first sale at another price; then the second sale is left out.
  replay.answer(received("1111", "14ARROZ 199"), true);
  EXPECT_EQ(replay.answer(received("1112", "14FEIJAO 890"), true).bytes,
            protocol::build_reply("111214"
                                  "00"));
  EXPECT_EQ(replay.answer(received("1113", "1B01"), true).bytes, protocol::build_reply("11131B"
                                                                                       "00"));
  EXPECT_EQ(replay.differed(), 1u) << "one frame differed, not every one after it";
  EXPECT_EQ(replay.skipped(), 2u);
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[1],
            "exchange 2 (line 2): resynchronised on \"14FEIJAO 890\", 1 recorded "
            "exchanges passed over");
  EXPECT_EQ(reports[2],
            "exchange 4 (line 4): resynchronised on \"1B01\", 1 recorded exchanges "
            "passed over");
}

// The printer's time before its reply, as the trace gives it: the reply's
// end less its bytes' time at 9600 baud, scaled by the speed asked for.
// A frame held back with CTS: taken by a line that has CTS, answered with
// silence by one that has not.
TEST(ReplayTest, RepliesKeepTheRecordedWaitAndAHeldBackFrameIsHeldOrSilent) {
  auto at = [](int ms) { return kAt + ms; };
  const std::string z = protocol::build_frame("0101", "16");
  const std::string reply = protocol::build_reply(
      "010116"
      "00");  // 13 bytes: 13.5 ms on the line
  const std::string trace =
      trace_line::frame(at(100), "tamiro", "send", at(0), at(100), z, "sent") + "\n" +
      trace_line::frame(at(1465), "tamiro", "reply", at(100), at(1465), reply,
                        "error 00; status 006000000") +
      "\n" +
      trace_line::frame(at(3000), "tamiro", "send", at(1900), at(3000), "",
                        "not sent whole: the "
                        "printer kept CTS down (11 polls); 0 of 10 bytes went out") +
      "\n" + trace_line::frame(at(3100), "tamiro", "send", at(3050), at(3100), z, "sent") + "\n" +
      trace_line::frame(at(3120), "tamiro", "reply", at(3100), at(3120), reply, "error 00") + "\n";
  std::string problem;
  std::vector<RecordedExchange> exchanges = read_exchanges(trace, problem);
  ASSERT_EQ(exchanges.size(), 3u) << problem;
  EXPECT_EQ(exchanges[0].reply_ns, 1'365'000'000u);
  EXPECT_EQ(exchanges[0].wait_ns, 1'365'000'000u - 13 * 1'041'667u);
  EXPECT_TRUE(exchanges[1].held);
  EXPECT_EQ(exchanges[1].held_ns, 1'100'000'000u);

  for (double speed : {1.0, 2.0, 0.0}) {
    SCOPED_TRACE(speed);
    std::vector<std::string> reports;
    Replay line_with_cts(
        exchanges, Replay::OnMismatch::kAnswer, [&](const std::string& r) { reports.push_back(r); },
        speed);
    EXPECT_FALSE(line_with_cts.take_hold());
    const Answer first = line_with_cts.answer(received("2001", "16"), true);
    EXPECT_EQ(first.delay_ns, speed == 0 ? 0u
                                         : static_cast<std::uint64_t>(
                                               static_cast<double>(exchanges[0].wait_ns) / speed));
    const std::optional<Replay::Hold> hold = line_with_cts.take_hold();
    ASSERT_TRUE(hold);
    EXPECT_EQ(hold->bytes, 0u);
    EXPECT_EQ(hold->ns, 1'100'000'000u);
    EXPECT_EQ(line_with_cts.answer(received("2002", "16"), true).bytes,
              protocol::build_reply("200216"
                                    "00"));
    EXPECT_TRUE(reports.empty());
  }

  std::vector<std::string> reports;
  Replay no_cts(exchanges, Replay::OnMismatch::kAnswer,
                [&](const std::string& r) { reports.push_back(r); });
  no_cts.answer(received("2001", "16"), true);
  EXPECT_EQ(no_cts.answer(received("2002", "16"), true).bytes, "")
      << "the frame the printer never took: silence, as then";
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("held this frame back with CTS, which this line cannot do"),
            std::string::npos)
      << reports[0];
}

TEST(ReplayTest, TheLabProfileTakesEveryPortToTheBuiltInPrinterAndKeepsTheRest) {
  struct Case {
    std::string till, lab;
  };
  const Case cases[] = {
      {"[CONFIG]\r\nNUMPORTA=1\r\nPATH=C:\\PDV\r\nLOG=/var/log/t.log\r\n[PORTAS]\r\n"
       "COM1=/dev/ttyS0\r\ncom2 = /dev/ttyUSB0\r\n[TORVI]\r\nINICIODIA=1\r\n",
       "[CONFIG]\r\nNUMPORTA=1\r\nPATH=DEFAULT\r\nLOG=/var/log/t.log\r\n[PORTAS]\r\n"
       "COM1=EMULADOR\r\nCOM2=EMULADOR\r\nCOM3=EMULADOR\r\nCOM4=EMULADOR\r\n[TORVI]\r\n"
       "INICIODIA=1\r\n"},
      {"[Config]\nNUMPORTA=0\n",
       "[Config]\nNUMPORTA=0\n[PORTAS]\nCOM1=EMULADOR\nCOM2=EMULADOR\n"
       "COM3=EMULADOR\nCOM4=EMULADOR\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(lab_profile(c.till), c.lab) << c.till;
}

// A till's day on the built-in emulator, traced; then the same commands
// from a fresh start against torvi-emu replay of that trace on a
// pseudo-terminal: every run leaves the same Status.txt and Retorno.txt.
TEST(ReplayTest, ARunRecordedOnTheBuiltInEmulatorIsReproducedOverAPseudoTerminal) {
  auto profile = [](std::string_view log, std::string_view com1) {
    return "[CONFIG]\r\nNUMPORTA=0\r\nPATH=DEFAULT\r\n" + std::string(log) +
           "[Config]\r\nModoEscrita=1\r\n"
           "[TORVI]\r\nINICIODIA=0\r\nTOTSUPR=00000000000000\r\nDATARED=000000\r\n"
           "[CHEQUE]\r\nMOEDASING=Real\r\nMOEDAPLU=Reais\r\n[PORTAS]\r\nCOM1=" +
           std::string(com1) + "\r\n";
  };
  const std::vector<std::string> commands = {
      "19|",
      "00|",
      "09|7891234567895|ARROZ TIPO 1                 |01|0002|00000150|0000|",
      "09|7891234567896|FEIJAO PRETO                 |FF|0001000|00000890|00000090|",
      "72|01|00000000002000|",
      "34|OBRIGADO|",
      "72|01|00000000001000|",  // no coupon open: refused
      "30|",
      "35|23|",  // the printer's date and time
      "35|32|",  // the payment-method table, from long replies
      "06|",
      "00|",
  };
  struct Files {
    std::string status;
    std::optional<std::string> retorno;
    bool operator==(const Files&) const = default;
  };
  auto run_all = [&](const testing::TempDir& dir) {
    std::vector<Files> seen;
    for (const std::string& command : commands) {
      dir.write("TamiRO.cmd", "\x1b\xfb" + command + "\x1b");
      std::filesystem::remove(dir.path() / "Retorno.txt");
      testing::ProcessResult run =
          testing::run_program(TAMIRO_BINARY, {}, dir.path(), std::chrono::seconds(120));
      EXPECT_EQ(run.exit_code, 1) << command << "\n" << run.console;
      Files files{dir.read("Status.txt"), std::nullopt};
      if (dir.exists("Retorno.txt")) files.retorno = dir.read("Retorno.txt");
      seen.push_back(files);
    }
    return seen;
  };

  testing::TempDir till;
  till.write("TAMIRO.INI", profile("LOG=tamiro.log\r\n", "EMULADOR"));
  const std::vector<Files> recorded = run_all(till);
  ASSERT_EQ(recorded.front().status, "006000000");
  ASSERT_EQ(recorded[6].status, "006000001") << "the refused payment";
  ASSERT_TRUE(recorded[9].retorno.has_value()) << "the payment-method table";

  testing::TempDir lab;
  lab.write("TAMIRO.INI", profile("", "./ttyREPLAY"));
  testing::BackgroundProcess server(
      testing::kTorviEmuBinary,
      {"replay", (till.path() / "tamiro.log").string(), "--link", "./ttyREPLAY", "--no-pacing",
       "--web", "127.0.0.1:0", "--db", (lab.path() / "view.db").string()},
      lab.path(), lab.path() / "replay.log");
  ASSERT_TRUE(testing::eventually([&] { return lab.exists("ttyREPLAY"); }))
      << lab.read("replay.log");
  const std::vector<Files> replayed = run_all(lab);
  EXPECT_EQ(server.stop(), 0);
  const std::string log = lab.read("replay.log");

  ASSERT_EQ(replayed.size(), recorded.size());
  for (std::size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(commands[i]);
    EXPECT_EQ(replayed[i].status, recorded[i].status);
    EXPECT_EQ(replayed[i].retorno, recorded[i].retorno);
  }
  EXPECT_EQ(log.find("differs"), std::string::npos) << log;
  EXPECT_EQ(log.find("refused"), std::string::npos) << log;
  EXPECT_NE(log.find(" frames differed"), std::string::npos) << log;
  EXPECT_NE(log.find("; 0 frames differed"), std::string::npos) << log;

  // The live view shows the replayed frames and answers: they are in the
  // store it watches, as a served printer's are.
  EXPECT_NE(log.find("live view on http://127.0.0.1:"), std::string::npos) << log;
  std::string problem;
  auto store = Store::open(lab.path() / "view.db", DateTime{}, problem);
  ASSERT_NE(store, nullptr) << problem;
  ASSERT_TRUE(store->begin_read());
  const auto kept = store->exchanges();
  store->rollback();
  ASSERT_TRUE(kept.has_value());
  ASSERT_FALSE(kept->empty());
  std::string read_problem;
  const std::vector<RecordedExchange> day = read_exchanges(till.read("tamiro.log"), read_problem);
  ASSERT_FALSE(day.empty()) << read_problem;
  EXPECT_EQ(frame_text(kept->back().frame), frame_text(day.back().frame));
  EXPECT_EQ(kept->size(), std::min<std::size_t>(day.size(), 50));
}

// The trace replay reads: a regular file of at most 64 MiB, read line by
// line; a FIFO or a device is refused at once, never waited on.
TEST(ReplayTest, TheTraceIsARegularFileOfBoundedSizeAndNothingElseIsWaitedOn) {
  testing::TempDir dir;
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  { std::ofstream big(dir.path() / "big.log"); }
  std::filesystem::resize_file(dir.path() / "big.log", kMaxTraceBytes + 1);  // sparse
  {
    std::ofstream line(dir.path() / "long-line.log");
    line << std::string(kMaxTraceLine + 1, 'x');
  }
  std::filesystem::create_directory(dir.path() / "folder");
  struct Case {
    std::filesystem::path path;
    std::string says;
  };
  const Case cases[] = {
      {dir.path() / "fifo", "is not a regular file"},
      {"/dev/zero", "is not a regular file"},
      {"/dev/null", "is not a regular file"},
      {dir.path() / "folder", "is not a regular file"},
      {dir.path() / "big.log", "is longer than 64 MiB"},
      {dir.path() / "long-line.log", "line 1 is longer than 256 KiB"},
      {dir.path() / "absent.log", "cannot open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    TraceReader reader;
    std::string problem;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(read_trace_file(c.path, reader, problem));
    EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  }
  // A stop asked for ends the reading, as SIGINT and SIGTERM do.
  {
    std::ofstream trace(dir.path() / "trace.log");
    trace << line_of("tamiro", "send", protocol::build_frame("0101", "130"), "sent");
  }
  int stop[2];
  ASSERT_EQ(::pipe(stop), 0);
  ASSERT_EQ(::write(stop[1], "s", 1), 1);
  std::ostringstream out, err;
  const std::string trace = (dir.path() / "trace.log").string();
  const std::string link = (dir.path() / "tty").string();
  const std::string_view words[] = {"replay", trace, "--link", link};
  EXPECT_EQ(run_torvi_emu(words, out, err, stop[0]), 0) << err.str();
  EXPECT_NE(out.str().find("stopped while reading"), std::string::npos) << out.str();
  ::close(stop[0]);
  ::close(stop[1]);
}

// A run of --run under way ends when the stop comes (SIGINT, SIGTERM), its
// program ended with it, and the signals the replay blocks for itself are
// the program's own again.
TEST(ReplayTest, ARunUnderWayEndsOnTheStopAndItsProgramHasItsSignals) {
  testing::TempDir dir;
  dir.write("waits.sh",
            "#!/bin/sh\ntrap 'echo TERM; exit 3' TERM\necho started\nsleep 30 & wait\n");
  std::filesystem::permissions(dir.path() / "waits.sh", std::filesystem::perms::owner_all);
  int stop[2];
  ASSERT_EQ(::pipe(stop), 0);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(::write(stop[1], "s", 1), 1);
  });
  // Blocked here as torvi-emu blocks them (it reads them from a signalfd).
  sigset_t blocked, before;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);
  const auto began = std::chrono::steady_clock::now();
  const ChildResult result = run_child((dir.path() / "waits.sh").string(), dir.path(), {},
                                       dir.path() / "out.txt", stop[0], 60'000);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  stopper.join();
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(result.problem, "");
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
  EXPECT_TRUE(testing::eventually([&] { return dir.read("out.txt") == "started\nTERM\n"; }))
      << dir.read("out.txt");
  ::close(stop[0]);
  ::close(stop[1]);
}

// A till-like day on the built-in emulator (a frame the printer held back
// with CTS, a printer busy after a refused frame, refused items), traced,
// then run again with replay --run: every run equal, and the replies as
// long as recorded. The same trace with one command changed stops at that
// command's frame.
TEST(ReplayTest, ATillsDayIsReproducedByRunAndAChangedCommandGivesItsFirstDifference) {
  if (testing::kTorviEmuBinary == nullptr) GTEST_SKIP() << "torvi-emu is not built";
  testing::TempDir till;
  till.write("TAMIRO.INI",
             "[CONFIG]\r\nNUMPORTA=0\r\nPATH=DEFAULT\r\nLOG=tamiro.log\r\n[Config]\r\n"
             "ModoEscrita=1\r\n[TORVI]\r\nINICIODIA=0\r\nTOTSUPR=00000000000000\r\n"
             "DATARED=000000\r\n[CHEQUE]\r\nMOEDASING=Real\r\nMOEDAPLU=Reais\r\n[PORTAS]\r\n"
             "COM1=EMULADOR\r\n");
  auto emu = [&](std::vector<std::string> words) {
    testing::ProcessResult r = testing::run_program(testing::kTorviEmuBinary, words, till.path(),
                                                    std::chrono::seconds(20));
    ASSERT_EQ(r.exit_code, 0) << r.console;
  };
  struct Step {
    std::vector<std::string> fault;  // given before the command
    std::string command;
    std::string status;  // as the day must go ("": not checked)
  };
  const std::string oleo = "09|7891234567897|OLEO                         |09|0001|00000890|0000|";
  const std::vector<Step> day = {
      {{}, "00|", "006000000"},
      {{}, "09|7891234567895|ARROZ TIPO 1                 |01|0002|00000150|0000|", "006000000"},
      // Busy when the run opens the port: CTS down, the frame held back.
      {{"fault", "busy", "3"},
       "09|7891234567896|FEIJAO PRETO                 |01|0001|00000890|0000|",
       "006016001"},
      {{}, "09|7891234567896|FEIJAO PRETO                 |01|0001|00000890|0000|", "006000000"},
      {{}, oleo, "006000017"},  // no tax rate 09: refused
      {{"fault", "error", "41"},
       "09|7891234567898|SAL                          |01|0001|00000100|0000|",
       "006000001"},
      {{"fault", "busy", "2"}, "72|01|00000000002000|", "006016001"},
      {{}, "72|01|00000000002000|", "006000000"},
      {{}, "34|OBRIGADO|", "006000000"},
      {{}, "35|23|", "006000000"},
      {{}, "35|32|", "006000000"},
      {{}, "05|", ""},  // the Z, with its register queries
      {{}, "62|", ""},
  };
  for (const Step& step : day) {
    SCOPED_TRACE(step.command);
    if (!step.fault.empty()) emu(step.fault);
    till.write("TamiRO.cmd", "\x1b\xfb" + step.command + "\x1b");
    testing::run_program(TAMIRO_BINARY, {}, till.path(), std::chrono::seconds(60));
    if (!step.status.empty()) {
      ASSERT_EQ(till.read("Status.txt"), step.status);
    }
  }
  const std::string trace = till.read("tamiro.log");
  ASSERT_NE(trace.find("not sent whole: the printer kept CTS down"), std::string::npos);

  auto replay = [&](const std::string& file, const std::string& scratch) {
    return testing::run_program(testing::kTorviEmuBinary,
                                {"replay", (till.path() / file).string(), "--run", TAMIRO_BINARY,
                                 "--scratch", (till.path() / scratch).string()},
                                till.path(), std::chrono::seconds(120));
  };
  const testing::ProcessResult same = replay("tamiro.log", "lab");
  EXPECT_EQ(same.exit_code, 0) << same.console;
  EXPECT_NE(same.console.find("reproduced: " + std::to_string(day.size()) + " runs equal"),
            std::string::npos)
      << same.console;
  // The replies took as long as recorded (the built-in line's virtual
  // clock): in all within 10%, and none more than a few milliseconds apart.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      same.console, m,
      std::regex(
          R"(recorded, [0-9.]+ ms replayed \(([0-9.]+)%\).*no reply more than ([0-9.]+) ms apart)")))
      << same.console;
  EXPECT_GT(std::stod(m[1]), 90.0);
  EXPECT_LT(std::stod(m[1]), 110.0);
  EXPECT_LE(std::stod(m[2]), 5.0);

  // The refused item's rate changed in its command file: the first
  // difference is that run's frame.
  std::string changed;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" tamiro commandfile ") != std::string::npos &&
        line.find("4f 4c 45 4f") != std::string::npos) {  // OLEO
      const std::size_t rate = line.find("7c 30 39 7c");  // |09|
      ASSERT_NE(rate, std::string::npos);
      line.replace(rate, 11, "7c 30 31 7c");
    }
    changed += line + "\n";
  }
  till.write("changed.log", changed);
  const testing::ProcessResult other = replay("changed.log", "lab2");
  EXPECT_EQ(other.exit_code, 1) << other.console;
  EXPECT_NE(other.console.find("first difference: run 5 (line "), std::string::npos)
      << other.console;
  EXPECT_NE(other.console.find("the frame differs: recorded \"147891234567897OLEO"),
            std::string::npos)
      << other.console;
  EXPECT_NE(other.console.find("4 runs equal before it"), std::string::npos) << other.console;
}

}  // namespace
}  // namespace tamiro::emulator
