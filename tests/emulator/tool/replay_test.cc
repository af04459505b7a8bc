// torvi-emu replay: the exchanges read back from a tamiro trace, the
// recorded replies echoing a new frame, frames not as recorded, and a
// till's run reproduced over a pseudo-terminal from the trace the built-in
// emulator left.
#include "emulator/tool/replay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
  ASSERT_EQ(exchanges.size(), 3u);
  EXPECT_EQ(exchanges[0].frame, protocol::build_frame("0101", "130"));
  EXPECT_EQ(exchanges[0].reply, protocol::build_reply("010113"
                                                      "00"));
  EXPECT_EQ(exchanges[0].line, 2u);
  EXPECT_EQ(exchanges[1].frame, sale) << "every byte of a long frame";
  EXPECT_EQ(exchanges[1].reply, reply) << "noise and all, as it came";
  EXPECT_EQ(exchanges[2].reply, "") << "a reply that never came";
  EXPECT_EQ(frame_text(exchanges[1].frame), std::string(300, 'S'));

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
    EXPECT_EQ(replay.answer(received("4444", "19"), true).bytes, nak) << "none left";
    EXPECT_EQ(replay.answer(received("4444", "19"), false).bytes, nak) << "a bad sum";
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0], std::string("exchange 2 (line 9): the frame differs: recorded \"19\", "
                                      "now \"1A\"; ") +
                              (refuse ? "refused" : "answered as recorded"));
    EXPECT_EQ(reports[1], "frame \"19\" past the 2 exchanges recorded: refused");
    EXPECT_EQ(reports[2], "a frame of 10 bytes with a bad sum: refused");
    EXPECT_EQ(replay.answered(), 2u);
    EXPECT_EQ(replay.differed(), 1u);
  }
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
      {"replay", (till.path() / "tamiro.log").string(), "--link", "./ttyREPLAY", "--no-pacing"},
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
}

}  // namespace
}  // namespace tamiro::emulator
