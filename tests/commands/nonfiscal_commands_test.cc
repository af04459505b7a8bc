// Non-fiscal commands 6, 20, 21, 22, 23, 25, 66 and 67 against the scripted
// printer: the printer texts, Status.txt, Retorno.txt and the supply total
// in the profile.
#include "commands/nonfiscal_commands.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "front/profile.h"
#include "tests/support/printer_replies.h"
#include "tests/support/run_fixture.h"
#include "tests/support/system_reasons.h"
#include "tests/support/text_pieces.h"

namespace tamiro {
namespace {

using testing::join;
using testing::spaces;
using testing::Texts;

// `count` characters "0123456789" over and over, so a cut shows where it is.
std::string counting_text(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('0' + i % 10);
  return text;
}

// The profile with TOTSUPR set to `total`.
std::string profile_with_total(std::string_view total) {
  std::string profile(testing::kStandardProfile);
  std::string from = "TOTSUPR=00000000000000";
  // The standard profile must contain the all-zero total: if find came back with npos, replace
  // would throw std::out_of_range.
  profile.replace(profile.find(from), from.size(), "TOTSUPR=" + std::string(total));
  return profile;
}

// No profile and no Retorno.txt exist at the start, and some tests rely on that. A test that needs
// a profile writes it first. An exchange without a scripted reply is answered as carried out, so
// tests of the normal path script nothing.
class NonfiscalCommandsTest : public testing::RunFixture {};

TEST_F(NonfiscalCommandsTest, FixedTexts) {
  struct Case {
    const char* command;
    std::string sent;
  };
  // Texts add up over the three commands, so each one must raise the count by exactly one. The
  // ASSERT also keeps back() from being called on an empty list.
  std::size_t seen = 0;
  for (const Case& c : {Case{"06|", "241" + spaces(13)}, Case{"22|", "26"}, Case{"66|", "131"}}) {
    SCOPED_TRACE(c.command);
    dispatch(c.command);
    Texts all = printer.texts();
    ASSERT_EQ(all.size(), seen + 1);
    EXPECT_EQ(all.back(), c.sent);
    EXPECT_EQ(status(), "006000000");
    seen = all.size();
  }
}

// --- Free text, commands 20 and 67 -----------------------------------------

struct FreeTextCase {
  // Becomes the last part of the test's name, so it must be unique among the cases and hold only
  // characters GoogleTest allows there.
  const char* name;
  std::string command;
  Texts sent;
};
// GoogleTest finds this overload through the parameter's namespace and prints the case name in its
// messages instead of the bytes of the struct.
void PrintTo(const FreeTextCase& c, std::ostream* os) { *os << c.name; }

class FreeTextTest : public NonfiscalCommandsTest,
                     public ::testing::WithParamInterface<FreeTextCase> {};

// Nothing is scripted, so each line is accepted and the whole text goes out.
TEST_P(FreeTextTest, PrintsTheTextInLines) {
  dispatch(GetParam().command);
  EXPECT_EQ(printer.texts(), GetParam().sent);
  EXPECT_EQ(status(), "006000000");
}

// Command 20 sends this text before its first line, even when there is nothing to print. Command
// 67 has no such opening.
const std::string kOpen = "240" + spaces(13);
const std::string kHundred = counting_text(100);

// Text is cut into lines of 42 characters and the last one is filled up with blanks: 100
// characters make 42, 42 and 16 + 26 blanks, and 43 make 42 and 1 + 41 blanks. Exactly 42
// characters must not produce an empty second line. Lines begin with "2A0" for command 20 and
// "2B0" for command 67. A second parameter is not printed, and the closing "|" may be absent.
INSTANTIATE_TEST_SUITE_P(
    Cases, FreeTextTest,
    ::testing::Values(
        FreeTextCase{"OpenedEmpty", "20||", {kOpen}},
        FreeTextCase{"OpenedNoParameter", "20", {kOpen}},
        FreeTextCase{"OpenedHundredCharacters",
                     "20|" + kHundred + "|",
                     {kOpen, "2A0" + kHundred.substr(0, 42), "2A0" + kHundred.substr(42, 42),
                      "2A0" + kHundred.substr(84) + spaces(26)}},
        FreeTextCase{
            "OpenedShortLine", "20|Obrigado|ignored|", {kOpen, "2A0Obrigado" + spaces(34)}},
        FreeTextCase{"OpenedToTheEndOfTheText", "20|Volte", {kOpen, "2A0Volte" + spaces(37)}},
        FreeTextCase{"PlainFortyTwoExactly",
                     "67|" + kHundred.substr(0, 42) + "|",
                     {"2B0" + kHundred.substr(0, 42)}},
        FreeTextCase{
            "PlainFortyThree",
            "67|" + kHundred.substr(0, 43),
            {"2B0" + kHundred.substr(0, 42), "2B0" + kHundred.substr(42, 1) + spaces(41)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NonfiscalCommandsTest, PlainEmptyTextSendsNothing) {
  dispatch("67||");
  EXPECT_TRUE(printer.frames().empty());
  EXPECT_FALSE(dir.exists("Status.txt"));  // no read, so no status of its own
}

TEST_F(NonfiscalCommandsTest, OpenedTextGoesOnAfterARefusedOrTimedOutLine) {
  // One reply for the opening text and one for each of the three lines. Neither the refusal nor
  // the time-out ends the text, which is where command 20 differs from command 67.
  printer.answer("00").answer("09").silence().answer("05");
  dispatch("20|" + kHundred + "|");
  EXPECT_EQ(printer.texts().size(), 4u);
  EXPECT_EQ(status(), "006005001");  // the status of the last line
}

TEST_F(NonfiscalCommandsTest, OpenedTextStopsWhenAFrameDoesNotGoOut) {
  // With CTS off the frame never leaves, unlike a line that is sent and not answered. The status
  // is the same "006016001" in both cases, so the empty frame list is what tells them apart.
  printer.set_cts(false);
  dispatch("20|" + kHundred + "|");
  EXPECT_TRUE(printer.frames().empty());
  EXPECT_EQ(status(), "006016001");
}

TEST_F(NonfiscalCommandsTest, PlainTextStopsAtARefusedLine) {
  // The second line is refused, so the last 16 characters are not sent. The status is that of the
  // refused line.
  printer.answer("00").answer("09");
  dispatch("67|" + kHundred + "|");
  EXPECT_EQ(printer.texts(),
            (Texts{"2B0" + kHundred.substr(0, 42), "2B0" + kHundred.substr(42, 42)}));
  EXPECT_EQ(status(), "006000001");
}

TEST_F(NonfiscalCommandsTest, PlainTextStopsAtATimedOutLine) {
  // For command 67 a time-out ends the text as well: the first of three lines goes out and the
  // others do not.
  printer.silence();
  dispatch("67|" + kHundred + "|");
  EXPECT_EQ(printer.texts().size(), 1u);
  EXPECT_EQ(status(), "006016001");
}

// --- Command 21 --------------------------------------------------------------

const std::string kSecondText = "160" + spaces(168);  // 171 characters

struct RefusalCase {
  const char* name;
  // A plain function pointer, which is enough because the lambdas in the cases capture nothing.
  void (*script)(testing::ScriptedPrinter&);
  Texts sent;
  const char* status;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class SecondTextTest : public NonfiscalCommandsTest,
                       public ::testing::WithParamInterface<RefusalCase> {};

// Command 21 sends "2C" and, only if that is refused, the longer second text. The final status
// then comes from the second exchange.
TEST_P(SecondTextTest, FollowsOnlyARefusal) {
  GetParam().script(printer);
  dispatch("21|");
  EXPECT_EQ(printer.texts(), GetParam().sent);
  EXPECT_EQ(status(), GetParam().status);
}

// A refusal is a NAK or an error whose ST2 is exactly 1. The values 129, 17 and 5 also have the
// lowest bit set (128 + 1, 16 + 1, 4 + 1) and must not trigger the second text, so a test of that
// bit alone would be wrong. When the second text fails too, its own status remains: "021" for a
// NAK and "006016001" for a time-out.
INSTANTIATE_TEST_SUITE_P(
    Cases, SecondTextTest,
    ::testing::Values(
        RefusalCase{
            "CarriedOut", [](testing::ScriptedPrinter& p) { p.answer("00"); }, {"2C"}, "006000000"},
        RefusalCase{"Nak",
                    [](testing::ScriptedPrinter& p) { p.nak().answer("00"); },
                    {"2C", kSecondText},
                    "006000000"},
        RefusalCase{"ErrorWithSt2One",
                    [](testing::ScriptedPrinter& p) { p.answer("09").nak(); },
                    {"2C", kSecondText},
                    "021"},
        RefusalCase{"SecondTextTimesOut",
                    [](testing::ScriptedPrinter& p) { p.nak().silence(); },
                    {"2C", kSecondText},
                    "006016001"},
        RefusalCase{"ErrorWithSt2OneHundredTwentyNine",
                    [](testing::ScriptedPrinter& p) { p.answer("20"); },
                    {"2C"},
                    "006000129"},
        RefusalCase{"ErrorWithSt2Seventeen",
                    [](testing::ScriptedPrinter& p) { p.answer("34"); },
                    {"2C"},
                    "006000017"},
        RefusalCase{"ErrorWithSt2Five",
                    [](testing::ScriptedPrinter& p) { p.answer("70"); },
                    {"2C"},
                    "006000005"},
        // ST2 still holds 1 from the start of the run: a time-out is no refusal.
        RefusalCase{
            "TimeOut", [](testing::ScriptedPrinter& p) { p.silence(); }, {"2C"}, "006016001"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NonfiscalCommandsTest, NothingFollowsAFirstTextThatDidNotGoOut) {
  // A frame that cannot go out is no refusal either, so the second text is not tried.
  printer.set_cts(false);
  dispatch("21|");
  EXPECT_TRUE(printer.frames().empty());
  EXPECT_EQ(status(), "006016001");
}

// --- Command 23 --------------------------------------------------------------

// The data of a "25" status reply with `flag` at reply position 14.
std::string status_reply(char flag) {
  testing::StatusReply reply;
  reply.at14 = flag;
  return reply.data();
}

// The answer is the reverse of the flag: '0' at position 14 gives 255 and '1' gives 000.
TEST_F(NonfiscalCommandsTest, StateFlagGoesToTheReturnFile) {
  printer.answer_data(status_reply('0'));
  dispatch("23|");
  EXPECT_EQ(printer.texts(), Texts{"25"});
  EXPECT_EQ(retorno(), "255");
  EXPECT_EQ(status(), "006000000");

  printer.answer_data(status_reply('1'));
  dispatch("23|");
  EXPECT_EQ(retorno(), "000");
}

// After a NAK or a time-out there is no flag to report. Retorno.txt is not even created, so the
// application cannot take an empty file for an answer.
TEST_F(NonfiscalCommandsTest, StateFlagIsNotWrittenWhenTheQueryFails) {
  printer.nak();
  dispatch("23|");
  EXPECT_FALSE(dir.exists("Retorno.txt"));
  EXPECT_EQ(status(), "021");

  printer.silence();
  dispatch("23|");
  EXPECT_FALSE(dir.exists("Retorno.txt"));
  EXPECT_EQ(status(), "006016001");
}

// The answer never reaches the application: not carried out.
TEST_F(NonfiscalCommandsTest, StateFlagThatCannotBeWrittenIsNotCarriedOut) {
  // Only opening Retorno.txt fails, with EACCES. A result of 0 lets the other operations through,
  // among them the writing of Status.txt that the test reads afterwards.
  pc.files().set_fault_hook([](FileOperation operation, const std::filesystem::path& path) {
    return operation == FileOperation::kOpen && path.filename() == "Retorno.txt" ? EACCES : 0;
  });
  printer.answer_data(status_reply('0'));
  dispatch("23|");
  EXPECT_EQ(status(), "006000001");
}

// --- Command 25 --------------------------------------------------------------

struct EntryCase {
  const char* name;
  std::string command;
  std::string sent;
  std::string stored_total;  // TOTSUPR before
  std::string total_after;   // TOTSUPR after
};
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class NonfiscalEntryTest : public NonfiscalCommandsTest,
                           public ::testing::WithParamInterface<EntryCase> {};

// The whole profile is compared, not just TOTSUPR, so a write that disturbed another key or the
// line order would show up.
TEST_P(NonfiscalEntryTest, RecordsTheEntry) {
  const EntryCase& c = GetParam();
  write_profile(profile_with_total(c.stored_total));
  dispatch(c.command);
  EXPECT_EQ(printer.texts(), Texts{c.sent});
  EXPECT_EQ(status(), "006000000");
  EXPECT_EQ(profile(), profile_with_total(c.total_after));
}

// The printer text is "29", the kind, "01", the amount without its first two characters, "0" and
// 13 blanks. SU becomes 03 and SA becomes 02, while another kind, even "su", passes unchanged.
// Only SU changes the total, which adds the full amount: 100 + 12000000000150 gives
// 12000000000250, though the printer gets 000000000150. The short amount 0000001 is sent as 00001
// and still adds 1. A total already at 14 nines stays there.
INSTANTIATE_TEST_SUITE_P(
    Cases, NonfiscalEntryTest,
    ::testing::Values(EntryCase{"Supply", "25|SU|00000000000150|",
                                join({"29", "03", "01", "000000000150", "0", spaces(13)}),
                                "00000000000100", "00000000000250"},
                      // The whole 14-character amount is added, though the printer gets 12.
                      EntryCase{"SupplyAddsAllFourteenDigits", "25|SU|12000000000150|",
                                join({"29", "03", "01", "000000000150", "0", spaces(13)}),
                                "00000000000100", "12000000000250"},
                      EntryCase{"SupplyBeyondSixteenBits", "25|SU|00000000000001|",
                                join({"29", "03", "01", "000000000001", "0", spaces(13)}),
                                "00000000065535", "00000000065536"},
                      EntryCase{"SupplyBeyondThirtyTwoBits", "25|SU|00000000000001|",
                                join({"29", "03", "01", "000000000001", "0", spaces(13)}),
                                "00004294967295", "00004294967296"},
                      EntryCase{"SupplyStaysAtFourteenDigits", "25|SU|00000000000001|",
                                join({"29", "03", "01", "000000000001", "0", spaces(13)}),
                                "99999999999999", "99999999999999"},
                      EntryCase{"Withdrawal", "25|SA|00000000000150|",
                                join({"29", "02", "01", "000000000150", "0", spaces(13)}),
                                "00000000000100", "00000000000100"},
                      EntryCase{"LowerCaseSupplyIsAnotherKind", "25|su|00000000000150|",
                                join({"29", "su", "01", "000000000150", "0", spaces(13)}),
                                "00000000000100", "00000000000100"},
                      EntryCase{"OtherKind", "25|05|00000000000150|",
                                join({"29", "05", "01", "000000000150", "0", spaces(13)}),
                                "00000000000100", "00000000000100"},
                      EntryCase{"ShortText", "25|SU|0000001",
                                join({"29", "03", "01", "00001", "0", spaces(13)}),
                                "00000000000100", "00000000000101"}),
    [](const auto& info) { return std::string(info.param.name); });

// The total may grow only after the printer has accepted the supply. The two texts at the end, one
// for each command, show that a failed supply is not sent again.
TEST_F(NonfiscalCommandsTest, RefusedOrTimedOutSupplyKeepsTheTotal) {
  write_profile(profile_with_total("00000000000100"));
  printer.answer("09");
  dispatch("25|SU|00000000000150|");
  EXPECT_EQ(status(), "006000001");
  EXPECT_EQ(profile(), profile_with_total("00000000000100"));

  printer.silence();
  dispatch("25|SU|00000000000150|");
  EXPECT_EQ(status(), "006016001");
  EXPECT_EQ(profile(), profile_with_total("00000000000100"));
  EXPECT_EQ(printer.texts().size(), 2u);
}

TEST_F(NonfiscalCommandsTest, SupplyWithoutAProfileOrKeyStoresNothingAndSaysWhy) {
  // There is no TAMIRO.INI yet. The printer has already recorded the supply, so the status remains
  // a success, the file is not created and the console names the total that could not be stored.
  dispatch("25|SU|00000000000150|");
  EXPECT_EQ(status(), "006000000");
  EXPECT_FALSE(dir.exists("TAMIRO.INI"));
  // The escapes are the accented letters as single bytes of code page 850, the form in which the
  // message reaches the console.
  EXPECT_EQ(pc.console_output(),
            "Aviso: TAMIRO.INI n\xC6o atualizado: [TORVI] TOTSUPR=00000000000150\n" +
                full_name(dir.path() / "TAMIRO.INI") + ": " + testing::reason_no_such_file() +
                "\n");

  // Here the file exists but lacks TOTSUPR. The key is not added, and the warning gives that as
  // the reason instead of a missing file.
  const std::string without_key = "[TORVI]\r\nINICIODIA=1\r\n";
  write_profile(without_key);
  dispatch("25|SU|00000000000150|");
  EXPECT_EQ(profile(), without_key);
  EXPECT_NE(
      pc.console_output().find("TAMIRO.INI: a chave TOTSUPR n\xC6o est\xA0 na se\x87\xC6o [TORVI]"),
      std::string::npos)
      << pc.console_output();
  EXPECT_EQ(status(), "006000000") << "the printer's answer stands";
}

// An empty stored total counts as zero, and the result has 14 digits even for a sum of zero. A sum
// that needs a fifteenth digit stops at 99999999999999 instead of losing its first one.
TEST(SupplyTotal, AddsWithoutWrapping) {
  EXPECT_EQ(add_to_supply_total("00000000000100", "00000000000150"), "00000000000250");
  EXPECT_EQ(add_to_supply_total("", "00000000000150"), "00000000000150");
  EXPECT_EQ(add_to_supply_total("0", "00000000000000"), "00000000000000");
  EXPECT_EQ(add_to_supply_total("99999999999999", "99999999999999"), "99999999999999");
  EXPECT_EQ(add_to_supply_total("00000004294967", "00000000000329"), "00000004295296");
}

// The run read its profile at start-up, before it held the printer; another
// run added a supply and changed a currency name meanwhile. The new total
// builds on the file as it is, and the write keeps the other run's change.
TEST_F(NonfiscalCommandsTest, ASupplyBuildsOnTheProfileAsItIsNow) {
  write_profile(profile_with_total("00000000000500"));
  // The value read is not used: the read only puts the run in the state it has after start-up, and
  // must come before the file is changed below.
  std::string flag;
  GETPRIVATEPROFILESTRING(run, "TORVI", "INICIODIA", "", flag, "TAMIRO.INI");  // start-up's read
  std::string changed = profile_with_total("00000000000700");
  // Both names are 14 characters long with their key, so the replacement leaves the rest of the
  // profile in place.
  changed.replace(changed.find("MOEDASING=Real"), 14, "MOEDASING=Euro");
  write_profile(changed);
  printer.answer("00");
  dispatch("25|SU|00000000000100|");
  // 700 + 100: building on the 500 seen at start-up would give 600 and lose the other run's
  // supply.
  std::string expected = profile_with_total("00000000000800");
  expected.replace(expected.find("MOEDASING=Real"), 14, "MOEDASING=Euro");
  EXPECT_EQ(profile(), expected);
}

}  // namespace
}  // namespace tamiro
