// The torvi-emu commands other than serving, run in-process on a printer in
// a temporary directory.
#include "emulator/tool/emu_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/store.h"
#include "emulator/tool/pty_server.h"
#include "tests/support/temp_dir.h"

namespace tamiro::emulator {
namespace {

class EmuCommandsTest : public ::testing::Test {
 protected:
  int emu(std::vector<std::string> words) {
    words.push_back("--db");
    words.push_back((dir.path() / "torvi-emu.db").string());
    words.push_back("--paper");
    words.push_back((dir.path() / "torvi-paper.txt").string());
    std::vector<std::string_view> arguments(words.begin(), words.end());
    out.str("");
    err.str("");
    return run_torvi_emu(arguments, out, err, -1);
  }

  testing::TempDir dir;
  std::ostringstream out;
  std::ostringstream err;
};

TEST_F(EmuCommandsTest, WrongUsageIsRefusedWithStatus2) {
  struct Case {
    std::vector<std::string> words;
  };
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
  options.printer.database = dir.path() / "live.db";
  options.printer.paper = dir.path() / "live-paper.txt";
  std::string problem;
  auto live = PtyServer::open(options, problem);
  ASSERT_NE(live, nullptr) << problem;
  EXPECT_EQ(emu({"serve", "--link", options.link.string()}), 2);
  EXPECT_NE(err.str().find("is the link of a live server"), std::string::npos) << err.str();
  EXPECT_EQ(std::filesystem::read_symlink(options.link).string(), live->device());
}

TEST_F(EmuCommandsTest, HelpAndVersionOnTheProgramAndEachCommand) {
  for (std::string command :
       {"", "serve", "web", "state", "paper", "reset", "fault", "drawer", "clock", "config"}) {
    for (std::string flag : {"--help", "-h", "--version"}) {
      std::vector<std::string> words;
      if (!command.empty()) words.push_back(command);
      words.push_back(flag);
      EXPECT_EQ(emu(words), 0) << command << " " << flag << ": " << err.str();
      EXPECT_TRUE(err.str().empty()) << command << " " << flag;
      if (flag == "--version") {
        EXPECT_EQ(out.str().substr(0, 19), "torvi-emu (TAMIRO) ") << command;
      } else {
        EXPECT_NE(out.str().find("--db FILE"), std::string::npos) << command << ": " << out.str();
        EXPECT_NE(out.str().find(command.empty() ? "Subcommands:" : "torvi-emu " + command),
                  std::string::npos)
            << command << ": " << out.str();
      }
    }
  }
  ASSERT_EQ(emu({"help", "fault"}), 0);
  EXPECT_NE(out.str().find("paper-out"), std::string::npos);
  EXPECT_NE(out.str().find("Usage: torvi-emu fault"), std::string::npos) << out.str();
  // A missing command is wrong usage, with the help to say what there is.
  std::vector<std::string_view> none;
  EXPECT_EQ(run_torvi_emu(none, out, err, -1), 2);
  EXPECT_NE(err.str().find("Subcommands:"), std::string::npos);
}

TEST_F(EmuCommandsTest, FaultsAreListedAndCleared) {
  ASSERT_EQ(emu({"fault", "corrupt", "--offset", "9", "--count", "3"}), 0);
  ASSERT_EQ(emu({"fault", "busy", "2"}), 0);
  ASSERT_EQ(emu({"fault", "paper-out"}), 0);
  ASSERT_EQ(emu({"fault", "list"}), 0);
  EXPECT_EQ(out.str(), "corrupt byte 9 xor 01 x3\nbusy 2 s x1\n");
  ASSERT_EQ(emu({"state"}), 0);
  EXPECT_NE(out.str().find("paper out"), std::string::npos) << out.str();
  ASSERT_EQ(emu({"fault", "clear"}), 0);
  ASSERT_EQ(emu({"state"}), 0);
  EXPECT_NE(out.str().find("faults waiting    none"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("paper ok"), std::string::npos);
}

TEST_F(EmuCommandsTest, DrawerAndPaperTail) {
  ASSERT_EQ(emu({"drawer", "open"}), 0);
  ASSERT_EQ(emu({"state"}), 0);
  EXPECT_NE(out.str().find("drawer open"), std::string::npos);
  dir.write("torvi-paper.txt", "one\ntwo\nthree\n");
  ASSERT_EQ(emu({"paper", "--tail", "2"}), 0);
  EXPECT_EQ(out.str(), "two\nthree\n");
  ASSERT_EQ(emu({"paper", "-n", "1"}), 0);
  EXPECT_EQ(out.str(), "three\n");
  ASSERT_EQ(emu({"paper"}), 0);
  EXPECT_EQ(out.str(), "one\ntwo\nthree\n");
}

TEST_F(EmuCommandsTest, ResetGivesANewPrinterAndAnEmptyRoll) {
  {
    std::string problem;
    auto store = Store::open(dir.path() / "torvi-emu.db", DateTime{}, problem);
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->begin());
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
  shop.replace(shop.find("serial=EM00000001"), 17, "serial=SHOP000042");
  dir.write("shop.ini", shop);
  ASSERT_EQ(emu({"config", "load", (dir.path() / "shop.ini").string()}), 0) << err.str();
  ASSERT_EQ(emu({"clock", "set", "2031-05-06 07:08"}), 0);

  ASSERT_EQ(emu({"reset"}), 0);
  ASSERT_EQ(emu({"config", "show"}), 0);
  EXPECT_EQ(out.str(), shop);
  ASSERT_EQ(emu({"clock", "show"}), 0);
  EXPECT_EQ(out.str().substr(0, 10), "06/05/2031");

  ASSERT_EQ(emu({"reset", "--factory"}), 0);
  ASSERT_EQ(emu({"config", "show"}), 0);
  EXPECT_EQ(out.str(), factory);
  ASSERT_EQ(emu({"clock", "show"}), 0);
  EXPECT_NE(out.str().find("(the host's clock)"), std::string::npos);
}

// "config show" writes every name so that "config load" takes it back as it
// stands: blanks before it, quotes at either end or inside. show -> load ->
// show is the same file, and the printer holds the name itself.
TEST_F(EmuCommandsTest, ConfigShowThenLoadKeepsEveryName) {
  struct Case {
    const char* section;  // where in the shown file the name goes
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
    std::size_t at = shop.find(std::string("\n") + c.key, shop.find(c.section));
    ASSERT_NE(at, std::string::npos);
    at += 1 + std::string(c.key).size();
    shop.replace(at, shop.find('\n', at) - at, "\"" + c.name + "\"");
    dir.write("shop.ini", shop);
    ASSERT_EQ(emu({"config", "load", (dir.path() / "shop.ini").string()}), 0) << err.str();
    ASSERT_EQ(emu({"config", "show"}), 0);
    const std::string shown = out.str();
    EXPECT_NE(shown.find(c.name), std::string::npos) << shown;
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
    std::vector<std::string_view> arguments = {"paper", "--paper", file, "--db",
                                               (dir.path() / "torvi-emu.db").string()};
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
