// Commands 19, 29 and 35 (the information request) on the simulated PC.
#include "commands/information_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/printer_replies.h"
#include "tests/support/run_fixture.h"

namespace tamiro {
namespace {

using testing::ConfigReply;
using testing::StatusReply;
using Texts = std::vector<std::string>;

// Each test begins with the standard profile in place and a Retorno.txt that already holds "old
// answer". A command that must give no answer is checked by finding that text unchanged, and one
// that answers must replace it.
class InformationTest : public testing::RunFixture {
 protected:
  InformationTest() {
    write_profile();
    dir.write("Retorno.txt", "old answer");
  }
};

// --- Command 19 --------------------------------------------------------------------

TEST_F(InformationTest, StatusTripleFromTheStatusReply) {
  // The middle group of the status adds up what the reply reports: 16 for position 8 or 12 (once,
  // even when both are set), 128 for position 16, 64 for a field 12 that begins with 1, and 2 for
  // state 5, 8 or an empty one. "everything" is therefore 16 + 128 + 64 + 2 = 210. States 20 and
  // 40 add nothing.
  const struct {
    const char* name;
    std::function<void(StatusReply&)> change;
    const char* triple;
  } cases[] = {
      {"all normal", [](StatusReply&) {}, "006000000"},
      {"state 5, field 12 begins with 1",
       [](StatusReply& r) {
         r.state = "5";
         r.field12 = "1";
       },
       "006066000"},
      {"position 16, state 20",
       [](StatusReply& r) {
         r.at16 = '1';
         r.state = "20";
       },
       "006128000"},
      {"position 8", [](StatusReply& r) { r.at8 = '1'; }, "006016000"},
      {"position 12", [](StatusReply& r) { r.at12 = '2'; }, "006016000"},
      {"positions 8 and 12", [](StatusReply& r) { r.at8 = r.at12 = '1'; }, "006016000"},
      {"state 40", [](StatusReply& r) { r.state = "40"; }, "006000000"},
      {"empty state", [](StatusReply& r) { r.state = ""; }, "006002000"},
      {"everything",
       [](StatusReply& r) {
         r.at8 = '1';
         r.at16 = '1';
         r.state = "8";
         r.field12 = "10";
       },
       "006210000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh normal reply for each case, so that a change made by one case does not carry over
    // into the next.
    StatusReply reply;
    c.change(reply);
    printer.answer_data(reply.data());
    dispatch("19|");
    EXPECT_EQ(status(), c.triple);
    EXPECT_EQ(printer.texts().back(), "25");
  }
  EXPECT_EQ(printer.texts().size(), std::size(cases));  // nothing more is sent
  EXPECT_EQ(retorno(), "old answer");
}

// The status tells three failures apart: "021" for a NAK, "006016001" for no answer at all, and
// "006000001" for a reply that arrives but ends too early.
TEST_F(InformationTest, StatusRequestThatFails) {
  printer.nak();
  dispatch("19|");
  EXPECT_EQ(status(), "021");

  printer.silence();
  dispatch("19|");
  EXPECT_EQ(status(), "006016001");

  StatusReply reply;
  // With these fields empty the reply ends in a separator, so pop_back takes away the end of field
  // 12 and no data.
  reply.field12.clear();
  reply.extra_fields.clear();
  std::string short_reply = reply.data();
  short_reply.pop_back();  // the twelfth separator
  printer.answer_data(short_reply);
  dispatch("19|");
  EXPECT_EQ(status(), "006000001");
}

// --- Register reads -------------------------------------------------------------

struct ValueCase {
  const char* command;
  std::vector<std::string> values;  // one checked reply per printer text
  Texts texts;
  std::string answer;
};

TEST_F(InformationTest, RegisterReadsInTheApplicationsWidths) {
  // Each answer has a fixed width. Numbers such as those of 29, 35|03| and 35|08| get zeros in
  // front and lose their leading digits when too long: 16 digits become the last 14 for command
  // 29. 35|00| fills up to 15 characters with blanks but takes only the first 10 from the printer,
  // while 35|02| joins 18 and 15 characters and keeps the end of each text. 35|23| makes
  // 150324103000 of 15/03/24 and 10:30:45, the seconds given as 00.
  const ValueCase cases[] = {
      {"29|", {"12345"}, {"34072"}, "00000000012345"},
      {"29|", {"12345678901234"}, {"34072"}, "12345678901234"},
      {"29|", {"1234567890123456"}, {"34072"}, "34567890123456"},
      {"35|00|", {"ABC"}, {"34079"}, "ABC            "},
      {"35|00|", {"ABCDEFGHIJKLM"}, {"34079"}, "ABCDEFGHIJ     "},
      {"35|02|", {"X", "Y"}, {"34073", "34074"}, "X                 Y              "},
      {"35|02|",
       {"1234567890123456789012", "ABCDEFGHIJKLMNOPQ"},
       {"34073", "34074"},
       "567890123456789012CDEFGHIJKLMNOPQ"},
      {"35|03|", {"1234"}, {"34001"}, "000000000000001234"},
      {"35|03|", {"12345678901234567890"}, {"34001"}, "345678901234567890"},
      {"35|08|", {"123456"}, {"34013"}, "3456"},
      {"35|08|", {"12"}, {"34013"}, "0012"},
      {"35|09|", {"7"}, {"34010"}, "0007"},
      {"35|10|", {"0012"}, {"34011"}, "0012"},
      {"35|14|", {"123456"}, {"34076"}, "123456"},
      {"35|15|", {""}, {"34075"}, "0000"},
      {"35|23|", {"15/03/24", "10:30:45"}, {"34071", "34070"}, "150324103000"},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.command + std::string(" ") + c.answer);
    // The printer's list of texts grows over the whole test, so the count before the command marks
    // where this case's texts begin.
    const std::size_t before = printer.texts().size();
    // All replies are queued before the command runs, in the order of its requests, because
    // dispatch makes every exchange within the one call.
    for (const std::string& value : c.values) printer.answer("00", value);
    dispatch(c.command);
    const Texts texts = printer.texts();
    EXPECT_EQ(Texts(texts.begin() + static_cast<long>(before), texts.end()), c.texts);
    EXPECT_EQ(retorno(), c.answer);
    EXPECT_EQ(status(), "006000000");
  }
}

TEST_F(InformationTest, RefusedReadStopsWithoutAnAnswer) {
  // Commands that read two registers appear twice, once refused at the first read and once at the
  // second. The first value must not reach Retorno.txt without the other.
  const struct {
    const char* command;
    int accepted_before;  // replies accepted before the refusal
  } cases[] = {{"29|", 0},    {"35|00|", 0}, {"35|02|", 0}, {"35|02|", 1}, {"35|03|", 0},
               {"35|08|", 0}, {"35|09|", 0}, {"35|23|", 0}, {"35|23|", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const std::size_t before = printer.texts().size();
    // The accepted value is a full date so that 35|23| gets past its length check and the refusal
    // falls on the time.
    for (int i = 0; i < c.accepted_before; ++i) printer.answer("00", "15/03/24");
    printer.answer("10");
    dispatch(c.command);
    // The accepted reads plus the refused one: no request may follow the refusal.
    EXPECT_EQ(printer.texts().size(), before + c.accepted_before + 1);
    EXPECT_EQ(status(), "006128001");
    EXPECT_EQ(retorno(), "old answer");
  }
}

TEST_F(InformationTest, DateAndTimeTooShortAreFailedExchanges) {
  // The printer accepts the read, but five characters are no whole date. The command then reports
  // "006000001" and never asks for the time (34070).
  printer.answer("00", "15/03");
  dispatch("35|23|");
  EXPECT_EQ(printer.texts(), Texts{"34071"});
  EXPECT_EQ(status(), "006000001");
  EXPECT_EQ(retorno(), "old answer");
}

// --- The configuration reply ------------------------------------------------------

TEST_F(InformationTest, ConfigurationPieces) {
  // Each sub-command makes its own "2E" exchange and cuts one piece out of the reply by position:
  // 35|01| from 95, 35|13| from 556 and 35|16| from 89. Three copies of the reply are queued for
  // that reason.
  ConfigReply config;
  config.at89 = "AB";
  config.at95 = "CD";
  printer.answer_data(config.data()).answer_data(config.data()).answer_data(config.data());
  dispatch("35|01|");
  EXPECT_EQ(retorno(), "CD");
  dispatch("35|13|");
  EXPECT_EQ(retorno(), config.at556);
  EXPECT_EQ(retorno().size(), 168u);
  dispatch("35|16|");
  EXPECT_EQ(retorno(), "AB");
  EXPECT_EQ(printer.texts(), Texts(3, "2E"));

  // The piece at 556 is 168 characters long and runs through position 723. A reply of 600
  // characters holds only its beginning, which must not be written as an answer, so "AB" from the
  // command before stays.
  printer.answer_data(config.data().substr(0, 600));  // ends before 723
  dispatch("35|13|");
  EXPECT_EQ(status(), "006000001");
  EXPECT_EQ(retorno(), "AB");
}

TEST_F(InformationTest, TaxRateFlags) {
  // The 13 rate entries become two bytes, each written as three decimal digits, with the first
  // entry in the highest bit. Entries 0 and 8 give 128 and 128, entry 7 gives 1 in the first byte
  // and entry 12 gives 8 in the second. With all entries marked, the second byte is 128 + 64 + 32
  // + 16 + 8 = 248, as its low three bits have no entry.
  const struct {
    std::vector<std::size_t> services;  // entries marked "S"
    const char* answer;
  } cases[] = {
      {{}, "000000"},
      {{0, 8}, "128128"},
      {{7, 12}, "001008"},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, "255248"},
  };
  for (const auto& c : cases) {
    ConfigReply config;
    for (std::size_t k = 0; k < 13; ++k) config.tax_rates[k] = "T1000";
    for (std::size_t k : c.services) config.tax_rates[k] = "S1000";
    printer.answer_data(config.data());
    dispatch("35|29|");
    EXPECT_EQ(retorno(), c.answer);
  }
}

// --- Status flags (sub-command 17) ----------------------------------------------

TEST_F(InformationTest, StatusFlags) {
  // The answer is a sum of flags in three digits. State 4 or 8 gives 35, and a start of day that
  // differs from the printer's date gives 8, but only when position 10 is '3'. A start of 000000
  // together with 'V' gives 4 and 128. "everything" is 35 + 8 + 132 = 175.
  const struct {
    const char* name;
    std::string state;
    std::string start_of_day;
    char at10;
    const char* today;  // the reply to "34071" when asked
    char daylight_saving;
    const char* answer;
  } cases[] = {
      {"normal day", "1", "150324", '0', nullptr, 'N', "000"},
      {"state 20 and 40 are normal", "40", "150324", '0', nullptr, 'N', "000"},
      {"state 7, no start, daylight saving", "7", "000000", '0', nullptr, 'V', "133"},
      {"state 4", "4", "150324", '0', nullptr, 'N', "035"},
      {"state 8", "8", "150324", '0', nullptr, 'N', "035"},
      {"started today", "20", "150324", '3', "15/03/24", 'N', "000"},
      {"started another day", "20", "140324", '3', "15/03/24", 'N', "008"},
      {"everything", "8", "000000", '3', "15/03/24", 'V', "175"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StatusReply reply;
    reply.state = c.state;
    reply.start_of_day = c.start_of_day;
    reply.at10 = c.at10;
    ConfigReply config;
    config.daylight_saving = c.daylight_saving;
    printer.answer_data(reply.data());
    // The date is queued only for the cases with '3' at position 10. Queued for another case, it
    // would be taken as the reply to "2E".
    if (c.today) printer.answer("00", c.today);
    printer.answer_data(config.data());
    const std::size_t before = printer.texts().size();

    dispatch("35|17|");

    Texts expected = c.today ? Texts{"25", "34071", "2E"} : Texts{"25", "2E"};
    const Texts texts = printer.texts();
    EXPECT_EQ(Texts(texts.begin() + static_cast<long>(before), texts.end()), expected);
    EXPECT_EQ(retorno(), c.answer);
  }
}

TEST_F(InformationTest, StatusFlagsStopAtTheFirstFailure) {
  // Position 10 set to '3' makes the command ask for the date, so the refusal hits the second
  // exchange and "2E" is never sent.
  StatusReply reply;
  reply.at10 = '3';
  printer.answer_data(reply.data()).answer("10");
  dispatch("35|17|");
  EXPECT_EQ(printer.texts(), (Texts{"25", "34071"}));
  EXPECT_EQ(status(), "006128001");

  printer.answer_data(StatusReply().data()).nak();
  dispatch("35|17|");
  EXPECT_EQ(status(), "021");

  // The start of day has only two characters and the reply ends early. It counts as a failed
  // exchange, and after all three failures Retorno.txt is still the old one.
  StatusReply short_reply;
  short_reply.start_of_day = "15";
  short_reply.field10.clear();
  short_reply.movement_date.clear();
  short_reply.field12.clear();
  short_reply.extra_fields.clear();
  printer.answer_data(short_reply.data().substr(0, short_reply.data().size() - 3));
  dispatch("35|17|");
  EXPECT_EQ(status(), "006000001");
  EXPECT_EQ(retorno(), "old answer");
}

TEST_F(InformationTest, FiscalStateFlag) {
  // Only '4' at position 10 gives "AA". '3', which matters to 35|17|, is treated here like '0'.
  for (char at10 : {'4', '3', '0'}) {
    StatusReply reply;
    reply.at10 = at10;
    printer.answer_data(reply.data());
    dispatch("35|20|");
    EXPECT_EQ(retorno(), at10 == '4' ? "AA" : "55");
  }
}

// --- Answers without the printer ----------------------------------------------

TEST_F(InformationTest, FixedAnswers) {
  // These sub-commands need no exchange. Some give a constant and the others are turned down with
  // "006004001" and no answer. 35|26| gives 000000 with the standard profile.
  const struct {
    const char* command;
    const char* status;
    const char* answer;  // nullptr: Retorno.txt not written
  } cases[] = {
      {"35|21|", "006000000", "55"},         {"35|28|", "006000000", "ff"},
      {"35|253|", "006000000", "255255255"}, {"35|26|", "006000000", "000000"},
      {"35|07|", "006004001", nullptr},      {"35|11|", "006004001", nullptr},
      {"35|12|", "006004001", nullptr},      {"35|18|", "006004001", nullptr},
      {"35|19|", "006004001", nullptr},      {"35|22|", "006004001", nullptr},
      {"35|31|", "006004001", nullptr},      {"35|34|", "006004001", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Put back for each case, since an earlier one may have overwritten it.
    dir.write("Retorno.txt", "old answer");
    dispatch(c.command);
    EXPECT_EQ(status(), c.status);
    EXPECT_EQ(retorno(), c.answer ? c.answer : "old answer");
  }
  EXPECT_TRUE(printer.texts().empty());
}

TEST_F(InformationTest, DateOfTheLastReductionFromTheProfile) {
  write_profile("[TORVI]\r\nDATARED=150324\r\n");
  dispatch("35|26|");
  EXPECT_EQ(retorno(), "150324");

  // Without the DATARED key the answer is a single "0", not six zeros.
  write_profile("[TORVI]\r\nINICIODIA=1\r\n");
  dispatch("35|26|");
  EXPECT_EQ(retorno(), "0");

  // Only the first six characters are used, so 15032499 gives 150324.
  write_profile("[TORVI]\r\nDATARED=15032499\r\n");  // longer than a date
  dispatch("35|26|");
  EXPECT_EQ(retorno(), "150324");
  EXPECT_TRUE(printer.texts().empty());
}

TEST_F(InformationTest, UnknownSubCommandSendsTheEmptyText) {
  // A sub-command that is not known still makes an exchange, with an empty text, and leaves
  // Retorno.txt alone.
  dispatch("35|99|");
  EXPECT_EQ(printer.texts(), Texts{""});
  EXPECT_EQ(retorno(), "old answer");
}

// --- Sub-commands answered by the register queries ----------------------------------

TEST_F(InformationTest, SubCommandsThatCallAQuery) {
  // Checks which register texts each sub-command sends and in which order. 35|5| and 35|05| must
  // lead to the same query.
  const struct {
    const char* command;
    Texts texts;
  } cases[] = {
      {"35|04|", {"34008"}},
      {"35|05|", {"34006", "34007"}},
      {"35|5|", {"34006", "34007"}},
      {"35|06|", {"34077"}},
      {"35|24|", {"2F"}},
      {"35|25|", {"34080", "34081", "34082", "34083"}},
      {"35|27|", {"25"}},
      {"35|30|", {"34004", "34005"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const std::size_t before = printer.texts().size();
    // "2F" and "25" are answered with whole replies of many fields, the single registers with a
    // short accepted value.
    for (const std::string& text : c.texts) {
      if (text == "2F") {
        printer.answer_data(testing::RegisterReply().data());
      } else if (text == "25") {
        printer.answer_data(StatusReply().data());
      } else {
        printer.answer("00", "12");
      }
    }
    dispatch(c.command);
    const Texts texts = printer.texts();
    EXPECT_EQ(Texts(texts.begin() + static_cast<long>(before), texts.end()), c.texts);
    EXPECT_NE(retorno(), "old answer");
  }
}

}  // namespace
}  // namespace tamiro
