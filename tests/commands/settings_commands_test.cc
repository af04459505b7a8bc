// Settings commands 16, 18, 57, 58 and 59 against the scripted printer: the
// printer texts, Status.txt and the currency names in the profile.
#include "commands/settings_commands.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "front/console_report.h"
#include "tests/support/printer_replies.h"
#include "tests/support/run_fixture.h"
#include "tests/support/text_pieces.h"

namespace tamiro {
namespace {

using testing::join;
using testing::spaces;
using testing::Texts;

class SettingsCommandsTest : public testing::RunFixture {};

TEST_F(SettingsCommandsTest, FixedCommandIsThirtyAndEightyBlanks) {
  dispatch("16|");
  EXPECT_EQ(printer.texts(), Texts{"30" + spaces(80)});
  EXPECT_EQ(status(), "006000000");
}

// --- Command 18 --------------------------------------------------------------

// The data of a "2E" configuration reply with `mark` at reply position 746.
std::string configuration_reply(char mark) {
  testing::ConfigReply reply;
  reply.daylight_saving = mark;
  return reply.data();
}

struct DaylightCase {
  const char* name;
  void (*script)(testing::ScriptedPrinter&);
  std::string switch_text;
};
void PrintTo(const DaylightCase& c, std::ostream* os) { *os << c.name; }

class DaylightSavingTest : public SettingsCommandsTest,
                           public ::testing::WithParamInterface<DaylightCase> {};

TEST_P(DaylightSavingTest, SwitchesToTheOtherState) {
  GetParam().script(printer);
  printer.answer("00");
  dispatch("18|");
  EXPECT_EQ(printer.texts(), (Texts{"2E", GetParam().switch_text}));
  EXPECT_EQ(status(), "006000000");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DaylightSavingTest,
    ::testing::Values(
        DaylightCase{"On",
                     [](testing::ScriptedPrinter& p) { p.answer_data(configuration_reply('V')); },
                     "080"},
        DaylightCase{"Off",
                     [](testing::ScriptedPrinter& p) { p.answer_data(configuration_reply('N')); },
                     "081"},
        DaylightCase{"LowerCaseMark",
                     [](testing::ScriptedPrinter& p) { p.answer_data(configuration_reply('v')); },
                     "081"},
        DaylightCase{"ReplyTooShort", [](testing::ScriptedPrinter& p) { p.answer_data("VVVV"); },
                     "081"},
        DaylightCase{"QueryRefused", [](testing::ScriptedPrinter& p) { p.nak(); }, "081"},
        DaylightCase{"QueryTimedOut", [](testing::ScriptedPrinter& p) { p.silence(); }, "081"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsCommandsTest, DaylightSavingSwitchReportsItsRefusal) {
  printer.answer_data(configuration_reply('V')).answer("16");
  dispatch("18|");
  EXPECT_EQ(printer.texts(), (Texts{"2E", "080"}));
  EXPECT_EQ(status(), "006001001");
}

TEST_F(SettingsCommandsTest, DaylightSavingSwitchWhoseQueryDoesNotGoOut) {
  printer.set_cts(false);
  dispatch("18|");
  EXPECT_TRUE(printer.frames().empty());
  EXPECT_EQ(status(), "006016001");
}

// --- Command 57 --------------------------------------------------------------

constexpr std::string_view kCoordinates = "01,02,03,04,05,06,07,08,09,10,11,12,13,14";

// A profile with the standard keys and one cheque layout under ABC.
std::string profile_with_layout(std::string_view layout = kCoordinates) {
  return std::string(testing::kStandardProfile) + "[FORMATO]\r\nABC=" + std::string(layout) +
         "\r\n";
}

// A cheque command text with the year field `year` and the closing text.
std::string cheque_command(std::string_view year, std::string_view closing = "Sao Paulo") {
  std::string text = "57|ABC|000";                           // key at 3-5
  text += "00001234567|";                                    // value 10-20
  text += "Mil duzentos e trinta e quatro reais e 67 cts|";  // 22-66
  text += "Fulano de Tal       |";                           // 68-87
  text += "0000000";                                         // 89-95
  text += "25|";                                             // day 96-97
  text += "12|";                                             // month 99-100
  text += year;                                              // from 102
  text += '|';
  text += closing;
  text += '|';
  return text;
}

// The cheque text for cheque_command() with the layout kCoordinates: every
// part written out as it should be sent.
std::string expected_cheque(std::string_view year2, std::string_view closing,
                            std::string_view singular, std::string_view plural) {
  std::string text = "36";
  text += "0109021003110412051306070803";  // C1 C9 C2 C10 ... C8 C3
  text += "16";                            // C13 + 3
  text += "00001234567";
  text += "Mil duzentos e trinta e quatro reais e 67 cts";
  text += spaces(25);
  text += "Fulano de Tal       ";
  text += "25";
  text += "12";
  text += year2;
  text += std::string(closing) + spaces(70 - closing.size());
  text += std::string(singular) + spaces(15 - singular.size());
  text += std::string(plural) + spaces(17 - plural.size());
  text += "0";
  text += "14";
  return text;
}

TEST_F(SettingsCommandsTest, ChequeWithAFourDigitYear) {
  write_profile(profile_with_layout());
  dispatch(cheque_command("1999"));
  ASSERT_EQ(printer.texts().size(), 1u);
  EXPECT_EQ(printer.texts()[0], expected_cheque("99", "Sao Paulo", "REAL", "REAIS"));
  EXPECT_EQ(printer.texts()[0].size(), 244u);
  EXPECT_EQ(status(), "006000000");
}

TEST_F(SettingsCommandsTest, ChequeWithATwoDigitYear) {
  write_profile(profile_with_layout());
  dispatch(cheque_command("99", "Rio"));
  ASSERT_EQ(printer.texts().size(), 1u);
  EXPECT_EQ(printer.texts()[0], expected_cheque("99", "Rio", "REAL", "REAIS"));
}

// A year field of neither two nor four characters still gives its third and
// fourth characters (here only the third), and the closing text starts at
// position 107 however long the year was.
TEST_F(SettingsCommandsTest, ChequeWithAThreeCharacterYear) {
  write_profile(profile_with_layout());
  dispatch(cheque_command("199", "Sao Paulo"));
  ASSERT_EQ(printer.texts().size(), 1u);
  EXPECT_EQ(printer.texts()[0], expected_cheque("9", "ao Paulo", "REAL", "REAIS"));
}

// A command text that ends early gives the fields it has and no more; the
// parts built from the profile and the padded closing text keep their widths.
TEST_F(SettingsCommandsTest, ChequeFromAShortCommandText) {
  write_profile(profile_with_layout());
  dispatch("57|ABC|000000012");
  ASSERT_EQ(printer.texts().size(), 1u);
  EXPECT_EQ(printer.texts()[0],
            join({"36", "0109021003110412051306070803", "16", "000012", spaces(25), spaces(70),
                  "REAL", spaces(11), "REAIS", spaces(12), "0", "14"}));
  EXPECT_EQ(status(), "006000000");
}

TEST_F(SettingsCommandsTest, ChequeClosingTextIsCutAtSeventy) {
  write_profile(profile_with_layout());
  std::string closing(90, 'x');
  dispatch(cheque_command("2024", closing));
  ASSERT_EQ(printer.texts().size(), 1u);
  EXPECT_EQ(printer.texts()[0], expected_cheque("24", closing.substr(0, 70), "REAL", "REAIS"));
}

TEST_F(SettingsCommandsTest, ChequeCurrencyNames) {
  struct Case {
    const char* name;
    std::string cheque_section;
    std::string singular;
    std::string plural;
  };
  const Case cases[] = {
      {"no keys", "", "Real", "Reais"},
      {"empty values", "[CHEQUE]\r\nMOEDASING=\r\nMOEDAPLU=\r\n", "Real", "Reais"},
      {"stored names come back in upper case",
       "[CHEQUE]\r\nMOEDASING=Dolar\r\nMOEDAPLU=Dolares\r\n", "DOLAR", "DOLARES"},
      {"long names are cut",
       "[CHEQUE]\r\nMOEDASING=Dolar" + spaces(14) + "\r\nMOEDAPLU=" + std::string(60, 'p') + "\r\n",
       "DOLAR" + spaces(10), std::string(17, 'P')},
  };
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_profile("[FORMATO]\r\nABC=" + std::string(kCoordinates) + "\r\n" + c.cheque_section);
    dispatch(cheque_command("1999"));
    Texts sent = printer.texts();
    ASSERT_EQ(sent.size(), seen + 1);
    EXPECT_EQ(sent.back(), expected_cheque("99", "Sao Paulo", c.singular, c.plural));
    seen = sent.size();
  }
}

TEST_F(SettingsCommandsTest, ChequeLayoutShortOrBadlyWrittenKeepsEveryWidth) {
  struct Case {
    const char* layout;
    std::string part2;   // the 14 coordinates after "36"
    std::string part3;   // C13 + 3
    std::string part15;  // C14
  };
  const Case cases[] = {
      {"01,02,03", join({"01000200030000000000000000", "03"}), "03", "00"},
      {"1,2,3,4,5,6,7,8,9,10,11,12,13,14", "", "", ""},  // widths only, checked below
      {"01,02,03,04,05,06,07,08,09,10,11,12,97,14", "0109021003110412059706070803", "99", "14"},
      {"", "0000000000000000000000000000", "03", "00"},
  };
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    write_profile(profile_with_layout(c.layout));
    dispatch(cheque_command("1999"));
    Texts sent = printer.texts();
    ASSERT_EQ(sent.size(), seen + 1);
    seen = sent.size();
    const std::string& cheque = sent.back();
    EXPECT_EQ(cheque.size(), 244u);
    EXPECT_EQ(cheque.substr(30 + 2, 11), "00001234567");  // the value in its place
    EXPECT_EQ(cheque.substr(209, 4), "REAL");             // the currency name in its place
    if (c.part2.empty()) continue;
    EXPECT_EQ(cheque.substr(2, 28), c.part2);
    EXPECT_EQ(cheque.substr(30, 2), c.part3);
    EXPECT_EQ(cheque.substr(242, 2), c.part15);
  }
}

TEST_F(SettingsCommandsTest, ChequeCoordinateFillsWithZeros) {
  EXPECT_EQ(cheque_coordinate("01,02,03", 2), "02");
  EXPECT_EQ(cheque_coordinate("01,02,03", 4), "00");
  EXPECT_EQ(cheque_coordinate("7,", 1), "07");
  EXPECT_EQ(cheque_coordinate(" 7", 1), "07");
  EXPECT_EQ(cheque_coordinate("0", 1), "00");
  EXPECT_EQ(cheque_coordinate("ab", 1), "00");
}

TEST_F(SettingsCommandsTest, ChequeWithoutALayoutSendsNothing) {
  write_profile(profile_with_layout());
  std::string command = cheque_command("1999");
  command.replace(3, 3, "XYZ");
  dispatch(command);
  EXPECT_TRUE(printer.frames().empty());
  EXPECT_EQ(status(), "006000001");
}

TEST_F(SettingsCommandsTest, ChequeWithoutAProfileSendsNothing) {
  dispatch(cheque_command("1999"));
  EXPECT_TRUE(printer.frames().empty());
  EXPECT_EQ(status(), "006000001");
}

TEST_F(SettingsCommandsTest, ChequeNotPrintedLeavesTheReadersStatus) {
  write_profile(profile_with_layout());
  printer.answer("05");
  dispatch(cheque_command("1999"));
  EXPECT_EQ(status(), "006005001");

  printer.silence();
  dispatch(cheque_command("1999"));
  EXPECT_EQ(status(), "006016001");

  printer.set_cts(false);
  dispatch(cheque_command("1999"));
  EXPECT_EQ(status(), "006016001");
  EXPECT_EQ(printer.texts().size(), 2u);
}

// --- Commands 58 and 59 -------------------------------------------------------

std::string profile_with_names(std::string_view singular, std::string_view plural) {
  std::string profile(testing::kStandardProfile);
  profile.replace(profile.find("MOEDASING=Real"), 14, "MOEDASING=" + std::string(singular));
  profile.replace(profile.find("MOEDAPLU=Reais"), 14, "MOEDAPLU=" + std::string(plural));
  return profile;
}

TEST_F(SettingsCommandsTest, CurrencyNamesAreStoredUnchanged) {
  struct Case {
    std::string command;
    std::string singular;
    std::string plural;
  };
  const Case cases[] = {
      {"58|Dolar" + spaces(14) + "|", "Dolar" + spaces(14), "Reais"},
      {"58|" + std::string(30, 'S'), std::string(19, 'S'), "Reais"},
      {"59|Dolares" + spaces(15) + "|", "Real", "Dolares" + spaces(15)},
      {"59|Dolares", "Real", "Dolares"},
      {"58|", "", "Reais"},
      // A fixed count of characters, not a field: a "|" within it is kept.
      {"58|Real|", "Real|", "Reais"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    write_profile();
    dispatch(c.command);
    EXPECT_EQ(status(), "006000000");
    EXPECT_EQ(profile(), profile_with_names(c.singular, c.plural));
  }
  EXPECT_TRUE(printer.frames().empty());
}

TEST_F(SettingsCommandsTest, CurrencyNameNotStoredIsNotReportedAsStored) {
  struct Case {
    const char* name;
    bool has_profile;
    std::string profile;
    std::string command;
    std::string said;  // the console's line, after "Aviso: TAMIRO.INI não atualizado: "
  };
  const std::string kMissing =
      " n\xC6o est\xA0 na se\x87\xC6o [CHEQUE] (o programa s\xA2 troca valores de chaves que "
      "j\xA0 existem)\n";
  const Case cases[] = {
      {"no profile", false, "", "58|Dolar", "[CHEQUE] MOEDASING=Dolar\n"},
      {"key not in the profile", true, "[CHEQUE]\r\nMOEDASING=Real\r\n", "59|Dolares",
       "[CHEQUE] MOEDAPLU=Dolares\nTAMIRO.INI: a chave MOEDAPLU" + kMissing},
      {"section not in the profile", true, "[TORVI]\r\nINICIODIA=1\r\n", "58|Dolar",
       "[CHEQUE] MOEDASING=Dolar\nTAMIRO.INI: a chave MOEDASING" + kMissing},
      {"control character", true, std::string(testing::kStandardProfile), "58|Do\x01lar",
       "[CHEQUE] MOEDASING=Do\x01lar\nTAMIRO.INI: valor recusado (caractere de controle ou nome "
       "de se\x87\xC6o)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.has_profile) write_profile(c.profile);
    const std::size_t said_before = pc.console_output().size();
    dispatch(c.command);
    EXPECT_EQ(status(), "006000001");
    EXPECT_TRUE(pc.console_output()
                    .substr(said_before)
                    .starts_with(std::string(kProfileNotWrittenMessage) + c.said))
        << pc.console_output().substr(said_before);
    if (c.has_profile) {
      EXPECT_EQ(profile(), c.profile);
    } else {
      EXPECT_FALSE(dir.exists("TAMIRO.INI"));
    }
  }
  EXPECT_TRUE(printer.frames().empty());
}

// The names are stored while the run holds the printer's port. When it
// could not be had (another run kept it past the wait, or it cannot be used
// at all) nothing is stored: the run would write the profile beside the
// run that holds the port.
TEST_F(SettingsCommandsTest, ACurrencyNameIsNotStoredWithoutThePort) {
  pc.set_port_absent(0);
  for (std::string command : {"58|Dolar", "59|Dolares"}) {
    SCOPED_TRACE(command);
    write_profile();
    dispatch(command);
    EXPECT_EQ(status(), "006016001");
    EXPECT_EQ(profile(), testing::kStandardProfile);
  }
  pc.set_port_absent(0, false);
  dispatch("58|Dolar");
  EXPECT_EQ(status(), "006000000");
  EXPECT_TRUE(printer.frames().empty());
}

// Stored, a bracketed name would open the section it names for the profile's
// readers, which take a header anywhere in a line: [FORMATO] after [CHEQUE]
// would hide the cheque layouts.
TEST_F(SettingsCommandsTest, ABracketedCurrencyNameIsNotStored) {
  const std::string profile_before = profile_with_layout();
  for (std::string command : {"58|[FORMATO]|", "59|Reais [PORTAS]"}) {
    SCOPED_TRACE(command);
    write_profile(profile_before);
    dispatch(command);
    EXPECT_EQ(status(), "006000001");
    EXPECT_EQ(profile(), profile_before);
    printer.answer("00");
    dispatch(cheque_command("1999"));
    EXPECT_EQ(printer.texts().back(), expected_cheque("99", "Sao Paulo", "REAL", "REAIS"));
  }
}

// Keys are found as any line holding KEY=, so a name holding "=" would
// write another key ("XMOEDAPLU=EVIL" stored as MOEDASING would become the
// line 59 replaces, "XPATH=sub" above [CONFIG] would move the exchange
// files); "#" and ";" would be cut off when the name is read back.
TEST_F(SettingsCommandsTest, ANameThatWouldReadBackAsAnotherKeyIsNotStored) {
  for (std::string command : {"58|XMOEDAPLU=EVIL|", "59|XNUMPORTA=1", "58|Real;x|", "59|Reais#1"}) {
    SCOPED_TRACE(command);
    write_profile();
    dispatch(command);
    EXPECT_EQ(status(), "006000001");
    EXPECT_EQ(profile(), testing::kStandardProfile);
  }
}

}  // namespace
}  // namespace tamiro
