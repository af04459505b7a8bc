// The trace of a coupon on the built-in emulator, read as a support person
// reads it: the tamiro binary, one run per command, [CONFIG] LOG naming the
// trace. Each run's lines tell its story in order, and every frame line
// holds the bytes that went over the line.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/tamiro_process.h"
#include "tests/support/temp_dir.h"
#include "wire/hex.h"
#include "wire/protocol.h"

namespace tamiro::testing {
namespace {

constexpr std::string_view kProfile =
    "[CONFIG]\r\nNUMPORTA=0\r\nPATH=DEFAULT\r\nModoEscrita=1\r\nLOG=tamiro.log\r\n"
    "[TORVI]\r\nINICIODIA=0\r\nTOTSUPR=00000000000000\r\nDATARED=000000\r\n"
    "[PORTAS]\r\nCOM1=EMULADOR\r\n";

struct Line {
  std::string stamp;  // date and time
  std::string kind;
  std::string text;
};

// One run's lines, from its "start" line to its "exit" line.
using Story = std::vector<Line>;

std::vector<Story> stories(const std::string& log) {
  static const std::regex layout(R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) tamiro (\w+) ?(.*)$)");
  std::vector<Story> all;
  std::istringstream in(log);
  std::string text;
  while (std::getline(in, text)) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(text, m, layout)) << text;
    if (m.size() != 4) continue;
    // The files' contents for the lab are not part of the story.
    if (m[2] == "commandfile" || m[2] == "profilefile" || m[2] == "reductionfile" ||
        m[2] == "returnfile") {
      continue;
    }
    if (m[2] == "start") all.emplace_back();
    if (all.empty()) {
      ADD_FAILURE() << "a line before the first start: " << text;
      continue;
    }
    all.back().push_back({m[1], m[2], m[3]});
  }
  return all;
}

std::vector<std::string> kinds(const Story& story) {
  std::vector<std::string> k;
  for (const Line& line : story) k.push_back(line.kind);
  return k;
}

// The bytes of a frame line ("<begin>-<end> <n> bytes <hex> |...| ...").
std::string frame_bytes(const Line& line) {
  static const std::regex frame(R"(^\S+ \d+ bytes? ((?:[0-9a-f]{2} ?)*)\|)");
  std::smatch m;
  EXPECT_TRUE(std::regex_search(line.text, m, frame)) << line.text;
  std::string digits = m.size() > 1 ? m[1].str() : "";
  std::erase(digits, ' ');
  return hex::parse(digits).value_or("<not hex>");
}

// The command text of a frame that went out whole, its sum checked.
std::string sent_text(const Line& line) {
  const std::string bytes = frame_bytes(line);
  EXPECT_GE(bytes.size(), protocol::kFrameOverhead) << line.text;
  if (bytes.size() < protocol::kFrameOverhead) return {};
  EXPECT_EQ(bytes, protocol::build_frame(bytes.substr(1, 4), bytes.substr(5, bytes.size() - 8)))
      << "a frame with its own sum: " << line.text;
  return bytes.substr(5, bytes.size() - 8);
}

class TraceStoryTest : public ::testing::Test {
 protected:
  int pos(std::string_view command) {
    dir.write("TamiRO.cmd", "\x1b\xfb" + std::string(command) + "\x1b");
    TamiroResult result = run_tamiro(dir.path());
    EXPECT_FALSE(result.timed_out) << result.console;
    return result.exit_code;
  }
  TempDir dir;
};

TEST_F(TraceStoryTest, ACouponReadsAsAStory) {
  dir.write("TAMIRO.INI", kProfile);
  EXPECT_EQ(pos("00|"), 1);
  EXPECT_EQ(pos("09|7891234500017|PRODUTO UM                   |01|0001|00000150|0010|"), 1);
  EXPECT_EQ(pos("72|01|00000000000200|"), 1);
  EXPECT_EQ(pos("34|OBRIGADO PELA PREFERENCIA|"), 1);
  ASSERT_EQ(dir.read("Status.txt"), "006000000");

  const std::vector<Story> runs = stories(dir.read("tamiro.log"));
  ASSERT_EQ(runs.size(), 4u) << dir.read("tamiro.log");

  // Every run opens with who, where and on which port.
  const std::string where = " dir " + dir.path().string() +
                            " port COM1 (NUMPORTA 0) device EMULADOR (built in) mode UART "
                            "(ModoEscrita 1) PATH (working directory)";
  for (const Story& story : runs) {
    EXPECT_TRUE(std::regex_match(story.front().text, std::regex(R"(^tamiro 1\.03 pid \d+ .*)")))
        << story.front().text;
    EXPECT_TRUE(story.front().text.ends_with(where)) << story.front().text;
    EXPECT_EQ(story.back().kind, "exit");
    EXPECT_EQ(story.back().text, "1");
    for (std::size_t i = 1; i < story.size(); ++i) {
      EXPECT_LE(story[i - 1].stamp, story[i].stamp) << "lines in the order things happened";
    }
  }

  // The first run starts the day, then opens the coupon.
  const Story& first = runs[0];
  ASSERT_EQ(kinds(first),
            (std::vector<std::string>{"start", "day", "send", "reply", "file", "profile", "command",
                                      "send", "reply", "file", "exit"}));
  EXPECT_EQ(sent_text(first[2]), "121" + std::string(13, ' '));
  EXPECT_EQ(frame_bytes(first[3]).substr(0, 2), "\x14\x02") << "DC4 STX";
  EXPECT_TRUE(first[3].text.ends_with("| error 00; status 006000000; sum right")) << first[3].text;
  EXPECT_EQ(first[4].text, (dir.path() / "Status.txt").string() +
                               " 9 bytes \"006000000\" from the printer's error 00");
  EXPECT_EQ(first[5].text,
            (dir.path() / "TAMIRO.INI").string() + " [TORVI] INICIODIA=1 (was INICIODIA=0)");
  EXPECT_EQ(first[6].text, "00|");
  EXPECT_EQ(sent_text(first[7]), "130");
  // With the pacing the sender kept: on the simulated PC each byte goes
  // 2 ms after the one before.
  EXPECT_TRUE(first[7].text.ends_with("| sent; gaps 2.000-2.000 ms")) << first[7].text;

  // The sale with its discount: two exchanges.
  const Story& sale = runs[1];
  ASSERT_EQ(kinds(sale), (std::vector<std::string>{"start", "command", "send", "reply", "file",
                                                   "send", "reply", "file", "exit"}));
  EXPECT_EQ(sent_text(sale[2]).substr(0, 2), "14");
  EXPECT_EQ(sent_text(sale[5]).substr(0, 2), "18");

  // Payment and close: one exchange each.
  for (const Story* story : {&runs[2], &runs[3]}) {
    EXPECT_EQ(kinds(*story),
              (std::vector<std::string>{"start", "command", "send", "reply", "file", "exit"}));
  }
  EXPECT_EQ(sent_text(runs[2][2]).substr(0, 2), "15");
  EXPECT_EQ(sent_text(runs[3][2]).substr(0, 4), "1600");
}

TEST_F(TraceStoryTest, ARunThatCarriesOutNothingSaysWhy) {
  std::string profile(kProfile);
  profile.replace(profile.find("INICIODIA=0"), 11, "INICIODIA=1");
  dir.write("TAMIRO.INI", profile);
  TamiroResult result = run_tamiro(dir.path());
  EXPECT_EQ(result.exit_code, 0);
  const std::vector<Story> runs = stories(dir.read("tamiro.log"));
  ASSERT_EQ(runs.size(), 1u);
  // The console's line is in the trace too, and the exit still says why.
  ASSERT_EQ(kinds(runs[0]), (std::vector<std::string>{"start", "console", "exit"}));
  EXPECT_NE(runs[0][1].text.find("TamiRO.cmd: No such file or directory"), std::string::npos)
      << runs[0][1].text;
  EXPECT_EQ(runs[0][2].text, "0: nothing carried out: the command file " +
                                 (dir.path() / "TamiRO.cmd").string() +
                                 " could not be opened: " + (dir.path() / "TamiRO.cmd").string() +
                                 ": No such file or directory");
}

// TAMIRO_LOG for the runs of one test.
class EnvironmentLog {
 public:
  explicit EnvironmentLog(const std::string& file) { ::setenv("TAMIRO_LOG", file.c_str(), 1); }
  ~EnvironmentLog() { ::unsetenv("TAMIRO_LOG"); }
};

TEST_F(TraceStoryTest, TheEnvironmentNamesTheTraceAndAnUnwritableOneChangesNothing) {
  std::string profile(kProfile);
  profile.replace(profile.find("LOG=tamiro.log\r\n"), 16, "");
  dir.write("TAMIRO.INI", profile);
  {
    EnvironmentLog log((dir.path() / "from-env.log").string());
    EXPECT_EQ(pos("00|"), 1);
  }
  EXPECT_EQ(stories(dir.read("from-env.log")).size(), 1u);
  EXPECT_FALSE(dir.exists("tamiro.log"));

  // Not openable, or full: the run's files and exit are those of a run
  // without a trace.
  const std::string status_before = dir.read("Status.txt");
  for (const char* file : {"/nonexistent/dir/tamiro.log", "/dev/full"}) {
    SCOPED_TRACE(file);
    EnvironmentLog log(file);
    dir.write("TamiRO.cmd",
              "\x1b\xfb"
              "19|"
              "\x1b");
    TamiroResult result = run_tamiro(dir.path());
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(dir.read("Status.txt").size(), 9u);
    if (std::string(file) == "/dev/full") {
      EXPECT_EQ(result.console, "");
    } else {
      EXPECT_EQ(result.console,
                "Aviso: registro /nonexistent/dir/tamiro.log n\xC6o aberto: "
                "/nonexistent/dir/tamiro.log: No such file or directory\n");
    }
  }
  EXPECT_EQ(status_before, "006000000");
}

}  // namespace
}  // namespace tamiro::testing
