// The torvi-emu commands other than serving, run in-process on a printer in
// a temporary directory.
#include "emulator/tool/emu_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "emulator/printer_state.h"
#include "emulator/store.h"
#include "emulator/tool/pty_server.h"
#include "platform/host/host_serial_device.h"
#include "tests/support/param_name.h"
#include "tests/support/temp_dir.h"

namespace tamiro::emulator {
namespace {

// Runs whole torvi-emu command lines in-process and checks their exit status, their two output
// streams and what they leave on disk. The commands share nothing in memory: whatever one command
// passes to the next goes through the database and the paper file in the test's directory. gtest
// builds a new fixture for each test, so a test starts with no printer until a command or
// carry_out() makes one. Statuses follow one scheme: 0 for done, 1 for a well-formed command that
// could not be carried out, 2 for wrong usage.
class EmuCommandsTest : public ::testing::Test {
 protected:
  // Takes the words by value because it adds to them. The options go last, so a test's words that
  // end in an option without its value, such as "paper -n", are followed by "--db" and not by the
  // end of the command line.
  int emu(std::vector<std::string> words) {
    words.push_back("--db");
    words.push_back((dir.path() / "torvi-emu.db").string());
    words.push_back("--paper");
    words.push_back((dir.path() / "torvi-paper.txt").string());
    // The views point into `words`, so they are made only after the last push_back; a later one
    // could move the strings and leave the views dangling.
    std::vector<std::string_view> arguments(words.begin(), words.end());
    // Emptied before each run, so what a test reads afterwards comes from its last command alone.
    // A test that needs earlier output has to copy it first.
    out.str("");
    err.str("");
    return run_torvi_emu(arguments, out, err, -1);
  }

  // Carries out `text` on the printer at `at` of its clock, as a frame
  // would.
  void carry_out(const DateTime& at, std::string_view text) {
    // Goes straight to the store, past the command line and any serial line. `at` is handed to
    // execute() as the time, so a history can be dated freely without setting the printer's clock.
    // A failed ASSERT here leaves only this function; the calling test runs on with the history
    // incomplete.
    std::string problem;
    // May be the first thing a test does to its printer: the ClockSetTest cases with a history
    // call carry_out() before any command, so opening must by itself yield a state that can be
    // loaded.
    auto store = Store::open(dir.path() / "torvi-emu.db", DateTime{}, problem);
    ASSERT_NE(store, nullptr) << problem;
    ASSERT_TRUE(store->begin());
    auto state = store->load_state();
    ASSERT_TRUE(state.has_value());
    ASSERT_EQ(execute(*state, store->fiscal_memory(), text, at).error, 0) << text;
    // The state and whatever execute() wrote to the fiscal memory belong to the one transaction
    // begun above, and are committed together.
    ASSERT_TRUE(store->save_state(*state) && store->commit()) << store->last_error();
  }
  // The fiscal memory's records, as letter and body.
  std::vector<FiscalRecord> records() {
    // Returns a value, so it cannot use ASSERT, which needs a void function. A store that does not
    // open gives an empty list, which the callers catch by asserting the size before they index.
    std::string problem;
    auto store = Store::open(dir.path() / "torvi-emu.db", DateTime{}, problem);
    std::vector<FiscalRecord> all;
    if (!store || !store->begin_read()) return all;
    for (std::size_t i = 0; i < store->fiscal_memory().size(); ++i) {
      all.push_back(store->fiscal_memory().at(i));
    }
    // Ends the read transaction; the records were copied into `all` and do not depend on it.
    store->rollback();
    return all;
  }

  testing::TempDir dir;
  std::ostringstream out;
  std::ostringstream err;
};

// Texts for carry_out(): this one opens a fiscal day, and kZ closes it with a reduction. They
// stand without the frame's id and check bytes, since no frame is built here.
constexpr std::string_view kStartDay = "121             ";
constexpr std::string_view kZ = "221             ";

TEST_F(EmuCommandsTest, WrongUsageIsRefusedWithStatus2) {
  struct Case {
    std::vector<std::string> words;
  };
  // The cases mix unknown commands and options, missing and surplus words, and values that are
  // well placed but out of range: a count of 0, "0g" as hex, two bytes where --xor takes one, and
  // 30 February, which has the right form but is no date.
  for (const Case& c : std::vector<Case>{{{"print"}},
                                         {{"fault"}},
                                         {{"fault", "busy", "x"}},
                                         {{"fault", "error", "123"}},
                                         {{"fault", "nak", "--count", "0"}},
                                         {{"fault", "noise", "--hex", "0g"}},
                                         {{"fault", "corrupt", "--xor", "0102"}},
                                         {{"fault", "lightning"}},
                                         {{"drawer", "ajar"}},
                                         {{"paper", "--tail", "-3"}},
                                         {{"state", "--dbx", "x"}},
                                         {{"paper", "-n"}},
                                         {{"serve", "--link"}},
                                         {{"serve", "--device"}},
                                         {{"serve", "--device", "/dev/null", "--link", "x"}},
                                         {{"web", "--listen"}},
                                         {{"drawer", "open", "wide"}},
                                         {{"fault", "busy", "5", "6"}},
                                         {{"--bogus"}},
                                         {{"help", "print"}},
                                         {{"clock"}},
                                         {{"clock", "wind"}},
                                         {{"clock", "set"}},
                                         {{"clock", "set", "2030-02-30 10:00"}},
                                         {{"clock", "show", "now"}},
                                         {{"config"}},
                                         {{"config", "load"}},
                                         {{"config", "show", "shop.ini"}},
                                         {{"reset", "--factory", "now"}}}) {
    EXPECT_EQ(emu(c.words), 2) << c.words.front() << " " << (c.words.size() > 1 ? c.words[1] : "");
    EXPECT_FALSE(err.str().empty());
  }
}

TEST_F(EmuCommandsTest, ServeRefusesALinkALiveServerHoldsWithStatus2) {
  ServeOptions options;
  options.link = dir.path() / "ttyTORVI";
  // The live server has a database and paper of its own, so the second one can be refused only
  // over the link, not over a printer they share.
  options.printer.database = dir.path() / "live.db";
  options.printer.paper = dir.path() / "live-paper.txt";
  std::string problem;
  auto live = PtyServer::open(options, problem);
  ASSERT_NE(live, nullptr) << problem;
  EXPECT_EQ(emu({"serve", "--link", options.link.string()}), 2);
  EXPECT_NE(err.str().find("is the link of a live server"), std::string::npos) << err.str();
  // The refused command must leave the link alone: it still leads to the live server's terminal.
  EXPECT_EQ(std::filesystem::read_symlink(options.link).string(), live->device());
}

// A device that cannot be served is a failure (status 1) that says why;
// one that is held is said to be in use.
TEST_F(EmuCommandsTest, ServeOnADeviceSaysWhyItCannot) {
  EXPECT_EQ(emu({"serve", "--device", (dir.path() / "ttyNONE").string()}), 1);
  EXPECT_NE(err.str().find("cannot open"), std::string::npos) << err.str();
  EXPECT_EQ(emu({"serve", "--device", (dir.path() / "torvi-paper.txt").string()}), 1)
      << "a file that is no terminal";

  // A real terminal is needed that another holder can have open. The master end stays open until
  // the last check, because the other end does not outlive it.
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  char name[128] = {};
  ASSERT_EQ(ptsname_r(master, name, sizeof name), 0);
  HostSerialDevice holder;
  std::string reason;
  // Holds the terminal as a run would. `holder` must stay in scope over the serve below, or the
  // device would be free again.
  ASSERT_TRUE(holder.open(name, 0, reason)) << reason;
  EXPECT_EQ(emu({"serve", "--device", name}), 1);
  EXPECT_NE(err.str().find("in use"), std::string::npos) << err.str();
  ::close(master);
}

TEST_F(EmuCommandsTest, HelpAndVersionOnTheProgramAndEachCommand) {
  // The empty string stands for the program itself, with no command word. With three flags each,
  // this makes 30 runs. emu() still adds --db and --paper after the flag, so help and version have
  // to answer even when more options follow.
  for (std::string command :
       {"", "serve", "web", "state", "paper", "reset", "fault", "drawer", "clock", "config"}) {
    for (std::string flag : {"--help", "-h", "--version"}) {
      std::vector<std::string> words;
      if (!command.empty()) words.push_back(command);
      words.push_back(flag);
      EXPECT_EQ(emu(words), 0) << command << " " << flag << ": " << err.str();
      EXPECT_TRUE(err.str().empty()) << command << " " << flag;
      if (flag == "--version") {
        // The 19 characters are the length of the expected text, its closing blank included; the
        // version after it is left unchecked.
        EXPECT_EQ(out.str().substr(0, 19), "torvi-emu (TAMIRO) ") << command;
      } else {
        EXPECT_NE(out.str().find("--db FILE"), std::string::npos) << command << ": " << out.str();
        EXPECT_NE(out.str().find(command.empty() ? "Subcommands:" : "torvi-emu " + command),
                  std::string::npos)
            << command << ": " << out.str();
      }
    }
  }
  // "help" alone is the program's help: every command, not help's own.
  ASSERT_EQ(emu({"help"}), 0);
  for (const char* command :
       {"web", "state", "paper", "reset", "fault", "drawer", "clock", "config"}) {
    // The line break and two blanks before the name, and the blank after it, match only a row of
    // the command list, not a mention of the word in running text.
    EXPECT_NE(out.str().find(std::string("\n  ") + command + " "), std::string::npos)
        << command << ": " << out.str();
  }
  ASSERT_EQ(emu({"help", "fault"}), 0);
  EXPECT_NE(out.str().find("paper-out"), std::string::npos);
  EXPECT_NE(out.str().find("Usage: torvi-emu fault"), std::string::npos) << out.str();
  // A missing command is wrong usage, with the help to say what there is.
  std::vector<std::string_view> none;
  // Called directly, because emu() adds words and so cannot make an empty command line. This also
  // means the streams are not emptied first: `out` still holds the help for "fault".
  EXPECT_EQ(run_torvi_emu(none, out, err, -1), 2);
  EXPECT_NE(err.str().find("Subcommands:"), std::string::npos);
}

TEST_F(EmuCommandsTest, FaultsAreListedAndCleared) {
  ASSERT_EQ(emu({"fault", "corrupt", "--offset", "9", "--count", "3"}), 0);
  ASSERT_EQ(emu({"fault", "busy", "2"}), 0);
  ASSERT_EQ(emu({"fault", "paper-out"}), 0);
  ASSERT_EQ(emu({"fault", "list"}), 0);
  // Faults are listed in the order they were given. Options left out show their defaults: xor 01
  // for corrupt, and a count of 1 for busy. The paper-out is not in the list, being a condition of
  // the printer that "state" reports.
  EXPECT_EQ(out.str(), "corrupt byte 9 xor 01 x3\nbusy 2 s x1\n");
  ASSERT_EQ(emu({"state"}), 0);
  EXPECT_NE(out.str().find("paper out"), std::string::npos) << out.str();
  // Clears both kinds: the waiting faults go, and the paper is back as well, though it was never
  // in the list.
  ASSERT_EQ(emu({"fault", "clear"}), 0);
  ASSERT_EQ(emu({"state"}), 0);
  EXPECT_NE(out.str().find("faults waiting    none"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("paper ok"), std::string::npos);
}

TEST_F(EmuCommandsTest, DrawerAndPaperTail) {
  ASSERT_EQ(emu({"drawer", "open"}), 0);
  ASSERT_EQ(emu({"state"}), 0);
  EXPECT_NE(out.str().find("drawer open"), std::string::npos);
  // The roll is a plain text file at the path emu() passes with --paper, so the test can write it
  // without printing. Of its three lines, --tail 2 gives the last two; -n is the short form, and
  // without either the whole roll comes out.
  dir.write("torvi-paper.txt", "one\ntwo\nthree\n");
  ASSERT_EQ(emu({"paper", "--tail", "2"}), 0);
  EXPECT_EQ(out.str(), "two\nthree\n");
  ASSERT_EQ(emu({"paper", "-n", "1"}), 0);
  EXPECT_EQ(out.str(), "three\n");
  ASSERT_EQ(emu({"paper"}), 0);
  EXPECT_EQ(out.str(), "one\ntwo\nthree\n");
}

TEST_F(EmuCommandsTest, ANewPrinterDatabaseIsSaidWithItsFullPathOnce) {
  // Normalized as the message is expected to show it, since the whole text is compared, not a part
  // of it.
  const std::string db = (dir.path() / "torvi-emu.db").lexically_normal().string();
  ASSERT_EQ(emu({"state"}), 0) << err.str();
  EXPECT_EQ(err.str(),
            "torvi-emu: no printer database here: made a new printer, fresh from the factory, "
            "in " +
                db + "\n");
  // The first run left a database, so this one has nothing to announce. The notice goes to the
  // error stream, which keeps it out of the state on the output.
  ASSERT_EQ(emu({"state"}), 0);
  EXPECT_EQ(err.str(), "");
}

TEST_F(EmuCommandsTest, ResetSaysWhatTheTillsProfileMustThenHold) {
  ASSERT_EQ(emu({"state"}), 0);
  ASSERT_EQ(emu({"reset"}), 0) << err.str();
  EXPECT_NE(out.str().find("[TORVI] INICIODIA=0 and TOTSUPR=00000000000000"), std::string::npos)
      << out.str();
}

TEST_F(EmuCommandsTest, ResetGivesANewPrinterAndAnEmptyRoll) {
  {
    // The store lives in a block of its own so that it is closed before the commands below open
    // the same database.
    std::string problem;
    auto store = Store::open(dir.path() / "torvi-emu.db", DateTime{}, problem);
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->begin());
    // Appended by hand, so there is a reduction to lose without running a fiscal day. After the
    // reset the count of reductions is 0, and only the two records every new printer starts with
    // remain.
    ASSERT_TRUE(store->fiscal_memory().append({'Z', "150324103000010001\\"}));
    ASSERT_TRUE(store->commit());
  }
  dir.write("torvi-paper.txt", "printed\n");
  ASSERT_EQ(emu({"reset"}), 0);
  EXPECT_EQ(dir.read("torvi-paper.txt"), "");
  ASSERT_EQ(emu({"state"}), 0);
  EXPECT_NE(out.str().find("2 records (1 interventions, 1 users, 0 reductions)"), std::string::npos)
      << out.str();
}

TEST_F(EmuCommandsTest, TheClockIsSetShownAndGivenBackToTheHost) {
  ASSERT_EQ(emu({"clock", "set", "2030-01-02 03:04:05"}), 0) << err.str();
  ASSERT_EQ(emu({"clock", "show"}), 0);
  // It runs on from the moment it was set.
  EXPECT_EQ(out.str().substr(0, 16), "02/01/2030 03:04") << out.str();
  EXPECT_NE(out.str().find("(set)"), std::string::npos);
  ASSERT_EQ(emu({"state"}), 0);
  EXPECT_NE(out.str().find("clock             02/01/2030 03:0"), std::string::npos) << out.str();
  ASSERT_EQ(emu({"clock", "reset"}), 0);
  EXPECT_NE(out.str().find("(the host's clock)"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("2030"), std::string::npos);
}

TEST_F(EmuCommandsTest, ResetKeepsTheSetUpAndTheClockUnlessTheFactorysAreAsked) {
  dir.write("shop.ini", "");
  ASSERT_EQ(emu({"config", "show"}), 0);
  std::string factory = out.str();
  std::string shop = factory;
  // Both texts are 17 characters long, and nothing but the serial number changes. The rest stays
  // as "config show" wrote it, so the output after a load can be compared with this text whole.
  shop.replace(shop.find("serial=EM00000001"), 17, "serial=SHOP000042");
  dir.write("shop.ini", shop);
  ASSERT_EQ(emu({"config", "load", (dir.path() / "shop.ini").string()}), 0) << err.str();
  ASSERT_EQ(emu({"clock", "set", "2031-05-06 07:08"}), 0);

  // A plain reset makes the fiscal memory and the roll new but leaves the set-up and the clock,
  // which the comparisons below show.
  ASSERT_EQ(emu({"reset"}), 0);
  ASSERT_EQ(emu({"config", "show"}), 0);
  EXPECT_EQ(out.str(), shop);
  ASSERT_EQ(emu({"clock", "show"}), 0);
  // Only the date is compared, as the clock has run on since 07:08.
  EXPECT_EQ(out.str().substr(0, 10), "06/05/2031");

  // With --factory the set-up and the clock go back too: the shown text is again the one saved at
  // the start.
  ASSERT_EQ(emu({"reset", "--factory"}), 0);
  ASSERT_EQ(emu({"config", "show"}), 0);
  EXPECT_EQ(out.str(), factory);
  ASSERT_EQ(emu({"clock", "show"}), 0);
  EXPECT_NE(out.str().find("(the host's clock)"), std::string::npos);
}

// The clock as a printer takes it: never back before the date of its last
// reduction (the day it was made on), nor before the start of an open day;
// a refused setting leaves the clock as it was and says why.
struct ClockSetCase {
  // Also becomes the test's name, by way of param_name(), so it has to differ from case to case.
  std::string name;
  std::vector<std::pair<DateTime, std::string>> history;  // carried out first
  // As typed after "clock set", year first; the test cuts the date out of it by position, so the
  // form must stay YYYY-MM-DD HH:MM.
  std::string wanted;
  std::string refusal;  // in the message; "" when the clock is taken
};

// Lets gtest name the case in a failure message in place of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& out, const ClockSetCase& c) { return out << c.name; }

class ClockSetTest : public EmuCommandsTest, public ::testing::WithParamInterface<ClockSetCase> {};

TEST_P(ClockSetTest, NeverBackBeforeTheLastReductionOrTheOpenDay) {
  const ClockSetCase& c = GetParam();
  // Each step runs at its own time, whatever the printer's clock says, so the history lies in 2024
  // although the clock has not been set.
  for (const auto& [at, text] : c.history) carry_out(at, text);
  ASSERT_EQ(emu({"clock", "show"}), 0);
  const std::string before = out.str();
  int status = emu({"clock", "set", c.wanted});
  if (c.refusal.empty()) {
    EXPECT_EQ(status, 0) << err.str();
    // The clock is set year first but shown day first: "2024-03-15 08:00" has to appear as
    // 15/03/2024.
    EXPECT_NE(out.str().find(c.wanted.substr(8, 2) + "/" + c.wanted.substr(5, 2) + "/" +
                             c.wanted.substr(0, 4)),
              std::string::npos)
        << out.str();
    return;
  }
  // Status 1, not 2: the command is well formed, and it is the printer's records that forbid it.
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.str().find(c.refusal), std::string::npos) << err.str();
  ASSERT_EQ(emu({"clock", "show"}), 0);
  // The first 13 characters are the date and the hour; the minutes are left out because the clock
  // runs on between the two commands.
  EXPECT_EQ(out.str().substr(0, 13), before.substr(0, 13)) << "the clock is as it was";
}

const DateTime kMarch15{2024, 3, 15, 10, 0, 0};
const DateTime kMarch15Evening{2024, 3, 15, 18, 0, 0};
const DateTime kMarch16{2024, 3, 16, 10, 0, 0};
const DateTime kMarch17{2024, 3, 17, 10, 0, 0};
// Strings, because a case's history holds std::string and a string_view does not convert to one
// implicitly inside the braces.
const std::string kStart(kStartDay);
const std::string kReduce(kZ);

// Limits go by date, not by hour: after a reduction on 15 March at 18:00, 08:00 that day is taken
// and 23:59 the day before is refused. A day opened on the 15th but reduced on the 17th sets the
// limit at the 17th. In the case of the open day's start, 20:00 on the 15th is later than the last
// reduction, so only the day opened on the 16th can refuse it.
INSTANTIATE_TEST_SUITE_P(
    Clock, ClockSetTest,
    ::testing::Values(
        ClockSetCase{"a fresh printer takes an earlier year", {}, "2020-01-01 09:00", ""},
        ClockSetCase{"the last reduction's date, before its hour",
                     {{kMarch15, kStart}, {kMarch15Evening, kReduce}},
                     "2024-03-15 08:00",
                     ""},
        ClockSetCase{"the date after the last reduction",
                     {{kMarch15, kStart}, {kMarch15Evening, kReduce}},
                     "2024-03-16 09:00",
                     ""},
        ClockSetCase{"the day before the last reduction",
                     {{kMarch15, kStart}, {kMarch15Evening, kReduce}},
                     "2024-03-14 23:59",
                     "before the date of the last record of the fiscal memory (15/03/24)"},
        ClockSetCase{"before a pending Z made on a later date",
                     {{kMarch15, kStart}, {kMarch17, kReduce}},
                     "2024-03-16 10:00",
                     "(17/03/24)"},
        ClockSetCase{"before the open day's start",
                     {{kMarch15, kStart}, {kMarch15Evening, kReduce}, {kMarch16, kStart}},
                     "2024-03-15 20:00",
                     "before the start of the open fiscal day (16/03/24)"},
        ClockSetCase{"before the first day's start",
                     {{kMarch15, kStart}},
                     "2024-03-14 10:00",
                     "before the start of the open fiscal day (15/03/24)"}),
    [](const auto& info) { return testing::param_name(info.param.name); });

// The factory's records take the clock set before any reduction, so a lab
// that sets an earlier date has no reduction dated before them; once a
// reduction is written they stay as they are.
TEST_F(EmuCommandsTest, TheFirstRecordsTakeThePrintersClock) {
  ASSERT_EQ(emu({"state"}), 0);  // a new printer, made by the host's clock
  ASSERT_EQ(emu({"clock", "set", "2020-01-01 09:00"}), 0) << err.str();
  std::vector<FiscalRecord> first = records();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].kind, 'R');
  EXPECT_EQ(first[1].kind, 'A');
  // A record's body begins with its date and time as DDMMYYhhmm, so 1 January 2020 at 09:00 reads
  // 0101200900.
  for (const FiscalRecord& r : first) EXPECT_EQ(r.body.substr(0, 10), "0101200900") << r.body;
  ASSERT_EQ(emu({"state"}), 0);
  EXPECT_NE(out.str().find("made 01/01/20"), std::string::npos) << out.str();

  carry_out({2020, 1, 1, 10, 0, 0}, kStartDay);
  carry_out({2020, 1, 1, 18, 0, 0}, kZ);
  ASSERT_EQ(emu({"clock", "set", "2020-06-01 09:00"}), 0) << err.str();
  std::vector<FiscalRecord> later = records();
  // One more than before: the start of day writes no record, the reduction does.
  ASSERT_EQ(later.size(), 3u);
  EXPECT_EQ(later[0].body, first[0].body) << "a fiscal memory with a reduction is never rewritten";
  // Dated by the time the reduction was carried out, 18:00, not by the clock set afterwards.
  EXPECT_EQ(later[2].body.substr(0, 10), "0101201800");
}

// The user (CNPJ, IE) of the set-up is the fiscal memory's: a printer with
// no fiscal record leaves the factory with it, a later one takes a user
// record; a reset that keeps the set-up keeps it.
TEST_F(EmuCommandsTest, TheSetUpsUserIsTheFiscalMemorysUser) {
  ASSERT_EQ(emu({"config", "show"}), 0);
  const std::string factory = out.str();
  // Starts from the factory's text each time, so the CNPJ is all that differs between loads. The
  // 23 characters replaced are "cnpj=" and the 18 of the number. Returns the command's status, for
  // the caller to check.
  auto load_user = [&](std::string_view cnpj) {
    std::string text = factory;
    text.replace(text.find("cnpj=12.345.678/0001-90"), 23, "cnpj=" + std::string(cnpj));
    dir.write("shop.ini", text);
    return emu({"config", "load", (dir.path() / "shop.ini").string()});
  };
  // The user's CNPJ follows 10 characters of date and time and two counters of 4 digits each,
  // hence position 18.
  auto user_of = [](const FiscalRecord& r) { return r.body.substr(18, 18); };
  ASSERT_EQ(load_user("98.765.432/0001-10"), 0) << err.str();
  std::vector<FiscalRecord> first = records();
  // Still two: with no reduction made yet, the new user takes the place of the factory's and is
  // not added as a further record.
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(user_of(first[1]), "98.765.432/0001-10");

  carry_out(kMarch15, kStartDay);
  // Refused with status 1 while a fiscal day is open; the same load succeeds once the day is
  // reduced.
  EXPECT_EQ(load_user("11.111.111/0001-11"), 1) << "a day is open";
  carry_out(kMarch15Evening, kZ);
  ASSERT_EQ(load_user("11.111.111/0001-11"), 0) << err.str();
  std::vector<FiscalRecord> later = records();
  // The first two records, the reduction, and a new user record at the end. With a reduction in
  // the memory, a change of user is appended and the earlier one stays.
  ASSERT_EQ(later.size(), 4u);
  EXPECT_EQ(later[3].kind, 'A');
  EXPECT_EQ(user_of(later[3]), "11.111.111/0001-11");
  EXPECT_EQ(later[3].body.substr(10, 8), "00010001") << "the CRZ and CRO it came at";

  ASSERT_EQ(emu({"reset"}), 0) << err.str();
  std::vector<FiscalRecord> renewed = records();
  // Back to a new printer's two records, but the user is the last one loaded, not the factory's.
  ASSERT_EQ(renewed.size(), 2u);
  EXPECT_EQ(user_of(renewed[1]), "11.111.111/0001-11");
}

// "config show" writes every name so that "config load" takes it back as it
// stands: blanks before it, quotes at either end or inside. show -> load ->
// show is the same file, and the printer holds the name itself.
TEST_F(EmuCommandsTest, ConfigShowThenLoadKeepsEveryName) {
  struct Case {
    const char* section;  // where in the shown file the name goes
    // Includes the equals sign, so its length leads straight to the value.
    const char* key;
    std::string name;  // as the printer holds it
  };
  const Case cases[] = {
      {"[payment_methods]", "05=", "  TICKET"}, {"[payment_methods]", "05=", "\"VALE\""},
      {"[payment_methods]", "05=", "\""},       {"[payment_methods]", "06=", "A\""},
      {"[payment_methods]", "06=", "\"B"},      {"[payment_methods]", "07=", " \"C\" D"},
      {"[totalizers]", "05=", "  \"BONUS\""},   {"[header]", "line1=", "  LOJA DO EXEMPLO"},
      {"[header]", "line1=", "\"CASA\" LTDA"},
  };
  ASSERT_EQ(emu({"config", "show"}), 0);
  const std::string factory = out.str();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + " " + c.key + "[" + c.name + "]");
    // The name put in by a file that quotes it, as a shop would write it.
    std::string shop = factory;
    // The search starts at the section's heading because "05=" stands under both [payment_methods]
    // and [totalizers]. The line break in front keeps it from matching inside another key or
    // value.
    std::size_t at = shop.find(std::string("\n") + c.key, shop.find(c.section));
    ASSERT_NE(at, std::string::npos);
    // From the line break found to the first character of the value: for "05=" that is 4 further
    // on.
    at += 1 + std::string(c.key).size();
    // Replaces the value up to the end of its line. Quotes inside the name are not escaped, so a
    // name that is a single quote is written as three; the load has to take off just the outer
    // pair.
    shop.replace(at, shop.find('\n', at) - at, "\"" + c.name + "\"");
    dir.write("shop.ini", shop);
    ASSERT_EQ(emu({"config", "load", (dir.path() / "shop.ini").string()}), 0) << err.str();
    ASSERT_EQ(emu({"config", "show"}), 0);
    const std::string shown = out.str();
    EXPECT_NE(shown.find(c.name), std::string::npos) << shown;
    // What the command showed is now loaded as it stands, without the quoting done by hand above.
    dir.write("shown.ini", shown);
    ASSERT_EQ(emu({"config", "load", (dir.path() / "shown.ini").string()}), 0) << err.str();
    ASSERT_EQ(emu({"config", "show"}), 0);
    EXPECT_EQ(out.str(), shown);
    ASSERT_EQ(emu({"config", "load", (dir.path() / "shown.ini").string()}), 0) << err.str();
    ASSERT_EQ(emu({"config", "show"}), 0);
    EXPECT_EQ(out.str(), shown) << "a second load changed it";
  }
}

// A file a command reads must be a regular file: a FIFO (no writer on it)
// or a device is refused at once, not waited on or read without end.
TEST_F(EmuCommandsTest, FileCommandsRefuseFifosAndDevices) {
  // Opening a FIFO to read normally blocks until a writer comes, and /dev/zero never ends, so a
  // command that opened these like a plain file would hang the test. The directory in the list is
  // refused with the same message.
  const std::filesystem::path fifo = dir.path() / "shop.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& file :
       {fifo.string(), std::string("/dev/zero"), std::string("/dev/null"), dir.path().string()}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(emu({"config", "load", file}), 1);
    EXPECT_NE(err.str().find("is not a regular file"), std::string::npos) << err.str();
  }
  // The paper roll named with --paper: the same.
  for (const std::string& file : {fifo.string(), std::string("/dev/zero")}) {
    SCOPED_TRACE(file);
    // Calls run_torvi_emu() directly, since emu() would add a --paper of its own after the one
    // under test.
    std::vector<std::string_view> arguments = {"paper", "--paper", file, "--db",
                                               (dir.path() / "torvi-emu.db").string()};
    // `arguments` holds views, so the path needs a string that lives until the call; index 4 is
    // the word after "--db".
    std::string db = (dir.path() / "torvi-emu.db").string();
    arguments[4] = db;
    out.str("");
    err.str("");
    EXPECT_EQ(run_torvi_emu(arguments, out, err, -1), 1);
    EXPECT_NE(err.str().find("is not a regular file"), std::string::npos) << err.str();
  }
}

}  // namespace
}  // namespace tamiro::emulator
