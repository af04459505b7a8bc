// The printer's set-up as a shop loads it: torvi-emu config show and load
// (in process, on the built-in printer's files), and what tamiro then reads
// of it (26|, 35|29|, the printed coupon) in runs against the built-in
// emulator.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "emulator/tool/emu_commands.h"
#include "emulator/web/web_snapshot.h"
#include "tests/support/emulator_fixture.h"

namespace tamiro {
namespace {

// Changes the printer's set-up through torvi-emu and checks the effect through tamiro, both run in
// the test's process on one database and one paper roll. A test takes the text that config show
// prints, edits it, loads it back, and then compares a new show, tamiro's answer files or the
// printed roll. The tool's output and messages stay in two shared streams until its next run, so a
// message has to be checked before anything else calls the tool.
class SetUpEndToEnd : public testing::EmulatorFixture {
 protected:
  // Adds the fixture directory's database and roll to each command, so the tool works on the files
  // that tamiro's runs use. Returns the tool's exit status.
  int emu(std::vector<std::string> words) {
    words.insert(words.end(), {"--db", (dir.path() / "torvi-emu.db").string(), "--paper",
                               (dir.path() / "torvi-paper.txt").string()});
    // The views point into the strings of words, so they are made only after the insert, which may
    // move those strings.
    std::vector<std::string_view> arguments(words.begin(), words.end());
    out.str("");
    err.str("");
    return emulator::run_torvi_emu(arguments, out, err, -1);
  }
  std::string shown() {
    EXPECT_EQ(emu({"config", "show"}), 0) << err.str();
    return out.str();
  }
  // Leaves the tool's message in err, where the caller reads the reason for a refusal.
  int load(const std::string& text) {
    dir.write("shop.ini", text);
    return emu({"config", "load", (dir.path() / "shop.ini").string()});
  }
  // Changes the first match only, so a key found in several sections is edited in the earliest
  // one. A missing text fails the test but returns the input unchanged.
  static std::string replaced(std::string text, std::string_view from, std::string_view to) {
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  }

  // Holds the last tool run's output only, since emu() empties both streams before each run.
  std::ostringstream out;
  std::ostringstream err;
};

TEST_F(SetUpEndToEnd, ALoadedSetUpRoundTripsAndReachesTheTranslator) {
  const std::string factory = shown();
  ASSERT_EQ(load(factory), 0) << err.str();
  EXPECT_EQ(shown(), factory) << "show, load, show gives the same file";
  // The printer's numbers and its user, before its first day.
  std::string numbered = replaced(factory, "serial=EM00000001", "serial=LOJA000777");
  numbered = replaced(numbered, "cnpj=12.345.678/0001-90", "cnpj=98.765.432/0001-10");
  numbered = replaced(numbered, "ie=123.456.789.110", "ie=ISENTO");
  ASSERT_EQ(load(numbered), 0) << err.str();

  ASSERT_EQ(run_command("26|"), "006000000");
  // The count of rates, four digits for each rate, then zeros: eight unused places of four and
  // twelve more, 2 + 20 + 44 = 66 characters.
  EXPECT_EQ(dir.read("Retorno.txt"),
            "05"
            "1800"
            "1200"
            "0700"
            "2500"
            "0500" +
                std::string(8 * 4 + 12, '0'))
      << "the factory's five rates";

  // That first run started the day: the serial number stays now.
  EXPECT_EQ(load(replaced(numbered, "serial=LOJA000777", "serial=LOJA000778")), 1);
  EXPECT_NE(err.str().find("the serial and ECF numbers change only on a printer with no fiscal"),
            std::string::npos)
      << err.str();
  // Built on the numbered text, not the factory's: the day has started, so a file with another
  // serial number would be refused.
  std::string shop = numbered;
  shop = replaced(shop, "01=T 18,00", "01=T 17,00");
  // The order of the two edits of 06 matters. This one fills the empty tax rate, which leaves the
  // payment method as the first empty 06 for the later edit.
  shop = replaced(shop, "06=\n", "06=S 02,50\n");
  shop = replaced(shop, "store=0001", "store=0042");
  shop = replaced(shop, "06=\n", "06=PIX\n");  // the first free payment method
  shop = replaced(shop, "line1=\"          EMULADOR TORVI COMERCIO LTDA\"",
                  "line1=\"PADARIA BOM PAO LTDA\"");
  ASSERT_EQ(load(shop), 0) << err.str();
  EXPECT_EQ(shown(), shop);

  ASSERT_EQ(run_command("26|"), "006000000");
  // The sixth rate takes one of the unused places, so seven remain and the answer keeps its 66
  // characters: 2 + 24 + 40.
  EXPECT_EQ(dir.read("Retorno.txt"),
            "06"
            "1700"
            "1200"
            "0700"
            "2500"
            "0500"
            "0250" +
                std::string(7 * 4 + 12, '0'));
  ASSERT_EQ(run_command("35|29|"), "006000000");
  EXPECT_EQ(dir.read("Retorno.txt"), "012000") << "rates 05 and 06 are service taxes";
  ASSERT_EQ(run_command("35|15|"), "006000000");
  EXPECT_EQ(dir.read("Retorno.txt"), "0042") << "the store number";

  ASSERT_EQ(run_command("00|"), "006000000");
  // Sold at rate 01, now 17,00, which is what puts T17,00% on the roll. The price of 10,00 is paid
  // in full by method 06.
  ASSERT_EQ(run_command(testing::item_sale("09", "ARROZ", "01", "0001", "00001000", "0000")),
            "006000000");
  ASSERT_EQ(run_command("72|06|00000000001000|"), "006000000") << "paid with the new method";
  ASSERT_EQ(run_command("34||"), "006000000");
  std::string roll = dir.read("torvi-paper.txt");
  for (std::string_view printed : {"PADARIA BOM PAO LTDA", "T17,00%", "PIX", "SERIE:LOJA000777",
                                   "CNPJ: 98.765.432/0001-10", "IE: ISENTO"}) {
    EXPECT_NE(roll.find(printed), std::string::npos) << printed << "\n" << roll;
  }

  // The live view's state carries the set-up.
  emulator::PrinterOptions options;
  // A separate printer object opened on the same files, so what it reports comes from what the
  // load and the sale stored there.
  options.database = dir.path() / "torvi-emu.db";
  options.paper = dir.path() / "torvi-paper.txt";
  std::string problem;
  auto viewer = emulator::TorviPrinter::open(options, problem);
  ASSERT_NE(viewer, nullptr) << problem;
  auto json = emulator::state_document(*viewer, problem);
  ASSERT_TRUE(json.has_value()) << problem;
  // The rate loaded as 02,50 appears here as 2,50%, without its leading zero.
  for (std::string_view part :
       {"\"set_up\":{\"serial\":\"LOJA000777\",\"store\":\"0042\",\"ecf\":\"001\"",
        "\"PADARIA BOM PAO LTDA\"", "{\"code\":\"06\",\"kind\":\"S\",\"rate\":\"2,50%\"}",
        "{\"code\":\"06\",\"name\":\"PIX\"}"}) {
    EXPECT_NE(json->find(part), std::string::npos) << part << "\n" << *json;
  }
}

TEST_F(SetUpEndToEnd, AFileThatCannotBeTakenIsRefusedWholeWithItsLineAndReason) {
  const std::string factory = shown();
  struct Case {
    std::string from, to;
    std::string said;  // in the message
  };
  // Each case makes one edit to the factory text. The line numbers expected in some messages are
  // positions in what config show prints, so a line added there above them changes these cases.
  // The length cases go just past their limits or a little more: CHEQUE PRE-DATADO has 17
  // characters against 15, and the row of X has 25 against 24.
  for (const Case& c : std::vector<Case>{
           {"01=T 18,00", "01=T 18%", "line 18: [tax_rates] 01 takes a kind"},
           {"01=T 18,00", "01=X 18,00", "line 18: [tax_rates] 01 takes a kind"},
           {"02=CHEQUE", "02=CHEQUE PRE-DATADO", "[payment_methods] 02 the name is longer than 15"},
           {"02=CHEQUE", "02=CHE\\QUE", "separates the fields"},
           {"store=0001", "store=10000", "line 4: [printer] store takes a number from 1 to 9999"},
           {"ecf=001", "ecf=0", "[printer] ecf takes a number from 1 to 999"},
           {"serial=EM00000001", "serial=em 1", "capital letters and digits"},
           {"cnpj=12.345.678/0001-90", "cnpj=12 345 678", "[printer] cnpj takes digits and"},
           {"ie=123.456.789.110", "ie=", "[printer] ie takes 1 to 15 characters"},
           {"change=01 02", "change=01 31", "[payment_methods] change takes the numbers"},
           {"change=01 02", "change=01 01", "names method 01 twice"},
           {"[totalizers]", "[totalisers]", "no section [totalisers]"},
           {"03=SUPRIMENTO", "03=SUPRIMENTO\n03=OUTRO", "[totalizers] 03 comes twice"},
           {"04=CONTRA-VALE\n", "", "[totalizers] 04 is missing"},
           {"13=\n", "13=\nPIS=T 01,65\n", "[tax_rates] has no key \"PIS\""},
           {"line4=\"\"", "line4=\"" + std::string(25, 'X') + "\"", "longer than 24"},
           {"line4=\"\"", "line4=\"SEM FIM", "quotes at both ends"},
           {"[printer]", "serial=X\n[printer]", "a key before the first section"}}) {
    // Stops the test at the first file that is accepted, because the later cases rely on the
    // factory set-up still being in place.
    ASSERT_NE(load(replaced(factory, c.from, c.to)), 0) << c.to;
    // Read before shown(), which runs the tool again and empties err.
    EXPECT_NE(err.str().find(c.said), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("nothing was loaded"), std::string::npos) << err.str();
    EXPECT_EQ(shown(), factory) << "nothing changed after " << c.to;
  }
}

TEST_F(SetUpEndToEnd, ARateWithTheDaysSalesChangesOnlyAfterTheZ) {
  const std::string factory = shown();
  ASSERT_EQ(run_command("00|"), "006000000");
  // Rate 02 has no sales, so only the open coupon stands in the way; the same file loads once the
  // coupon is closed.
  ASSERT_EQ(load(replaced(factory, "02=T 12,00", "02=T 13,00")), 1)
      << "a coupon is open: " << err.str();
  EXPECT_NE(err.str().find("a document is open"), std::string::npos) << err.str();
  ASSERT_EQ(run_command(testing::item_sale("09", "ARROZ", "01", "0001", "00001000", "0000")),
            "006000000");
  ASSERT_EQ(run_command("72|01|00000000001000|"), "006000000");
  ASSERT_EQ(run_command("34||"), "006000000");
  // The coupon sold its item at rate 01, and closing it does not release the rate: the day's sales
  // stay on it until the Z.
  EXPECT_EQ(load(replaced(factory, "01=T 18,00", "01=T 19,00")), 1);
  EXPECT_NE(err.str().find("tax rate 01 holds sales of the day"), std::string::npos) << err.str();
  EXPECT_EQ(load(replaced(factory, "02=T 12,00", "02=T 13,00")), 0) << "a rate without sales";
  ASSERT_EQ(run_command("05|"), "006000000");
  // The file is a whole set-up made from the factory text, so besides raising rate 01 to 19,00 it
  // puts rate 02 back from 13,00 to 12,00.
  EXPECT_EQ(load(replaced(factory, "01=T 18,00", "01=T 19,00")), 0) << err.str();
}

}  // namespace
}  // namespace tamiro
