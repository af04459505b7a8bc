// The register queries on the simulated PC with a scripted printer.
#include "registers/register_queries.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/printer_replies.h"
#include "tests/support/run_fixture.h"
#include "tests/support/text_pieces.h"

namespace tamiro {
namespace {

using testing::ConfigReply;
using testing::RegisterReply;
using testing::StatusReply;
using testing::Texts;
using testing::zeros;

// The queries are called directly with the fixture's run, so a test can check the value they
// return as well as Retorno.txt and the status. The profile is written too, because the supply
// total comes from it and not from the printer.
class RegisterQueriesTest : public testing::RunFixture {
 protected:
  RegisterQueriesTest() {
    write_profile();
    dir.write("Retorno.txt", "old answer");
  }
  // The old answer is still in place.
  void expect_untouched() { EXPECT_EQ(retorno(), "old answer"); }
};

// --- Partial totalizers ---------------------------------------------------------

TEST_F(RegisterQueriesTest, PartialTotalizersLayOutTheWholeRecord) {
  RegisterReply reply;
  reply.fields[reply_layout::registers::kTaxTotals] =
      "1234567890123456";  // 16 digits: last 14 kept
  reply.fields[reply_layout::registers::kTaxTotals + 1] = "123";
  reply.fields[reply_layout::registers::kTaxTotals + 2] = "";
  reply.fields[reply_layout::registers::kSubstitution] = "71";
  reply.fields[reply_layout::registers::kExempt] = "72";
  reply.fields[reply_layout::registers::kNotLevied] = "73";
  reply.fields[reply_layout::registers::kWithdrawals] = "1212";
  reply.fields[reply_layout::registers::kGrandTotal] = "987654321";
  printer.answer_data(reply.data());
  dir.write("TAMIRO.INI", "[TORVI]\r\nINICIODIA=1\r\nTOTSUPR=00000000012345\r\nDATARED=000000\r\n");

  ASSERT_EQ(TOTALIZADORESPARCIAISTORVI(run), 1);

  const std::string record = retorno();
  ASSERT_EQ(record.size(), 438u);
  EXPECT_EQ(record.substr(0, 14), "34567890123456");
  EXPECT_EQ(record.substr(14, 14), "00000000000123");
  EXPECT_EQ(record.substr(28, 14), zeros(14));
  for (std::size_t k = 3; k < 13; ++k) {
    EXPECT_EQ(record.substr(14 * k, 14), RegisterReply::default_field(58 + k)) << "rate " << k;
  }
  EXPECT_EQ(record.substr(182, 42), zeros(42));
  EXPECT_EQ(record.substr(224, 14), "00000000000072");  // exempt
  EXPECT_EQ(record.substr(238, 14), "00000000000073");  // not levied
  EXPECT_EQ(record.substr(252, 14), "00000000000071");  // substitution
  for (std::size_t k = 0; k < 8; ++k) {
    std::string expected = k == 1 ? "00000000001212" : RegisterReply::default_field(11 + k);
    EXPECT_EQ(record.substr(266 + 14 * k, 14), expected) << "non-fiscal " << k;
  }
  EXPECT_EQ(record.substr(378, 14), zeros(14));
  EXPECT_EQ(record.substr(392, 14), "00000000001212");
  EXPECT_EQ(record.substr(406, 14), "00000000012345");
  EXPECT_EQ(record.substr(420, 18), "000000000987654321");
  EXPECT_EQ(printer.texts(), Texts{"2F"});
  EXPECT_FALSE(dir.exists("Totaparc.txt"));
  EXPECT_EQ(status(), "006000000");
}

// A missing or short supply total must not shift the grand total.
TEST_F(RegisterQueriesTest, SupplyTotalIsAlwaysFourteenDigits) {
  // The entry may be missing, empty, too short or too long. It always takes 14 characters: 500 is
  // padded with zeros, and a number of 16 digits loses its first two.
  struct Case {
    const char* profile;
    const char* supply;
  };
  const Case cases[] = {
      {"[TORVI]\r\nINICIODIA=1\r\n", "00000000000000"},
      {"[TORVI]\r\nTOTSUPR=\r\n", "00000000000000"},
      {"[TORVI]\r\nTOTSUPR=500\r\n", "00000000000500"},
      {"[TORVI]\r\nTOTSUPR=1234567890123456\r\n", "34567890123456"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    write_profile(c.profile);
    printer.answer_data(RegisterReply().data());
    ASSERT_EQ(TOTALIZADORESPARCIAISTORVI(run), 1);
    const std::string record = retorno();
    ASSERT_EQ(record.size(), 438u);
    EXPECT_EQ(record.substr(406, 14), c.supply);
    // The grand total comes right behind the supplies, so it would be the first to move if their
    // width changed.
    EXPECT_EQ(record.substr(420, 18), RegisterReply::default_field(0));
  }
}

// --- Failed exchanges, for every query ---------------------------------------

struct QueryCase {
  const char* name;
  // A query returns 1 when its answer is in Retorno.txt and 0 when it gave up; the status tells
  // why.
  std::int16_t (*query)(tamiro::Run&);
  const char* first_text;
};

// The two tests of failed exchanges run over this table, so a query added here is checked for both
// silence and refusal.
const QueryCase kQueries[] = {
    {"TOTALIZADORESPARCIAISTORVI", TOTALIZADORESPARCIAISTORVI, "2F"},
    {"CANCELAMENTOSTORVI", CANCELAMENTOSTORVI, "34008"},
    {"ACRESCIMOSTORVI", ACRESCIMOSTORVI, "34004"},
    {"DESCONTOSTORVI", DESCONTOSTORVI, "34006"},
    {"RETORNOALIQUOTASTORVI", RETORNOALIQUOTASTORVI, "2E"},
    {"CONTADORESNAOSUJEITOSTORVI", CONTADORESNAOSUJEITOSTORVI, "2F"},
    {"NUMEROCUPOMTORVI", NUMEROCUPOMTORVI, "34077"},
    {"DATAMOVIMENTOTORVI", DATAMOVIMENTOTORVI, "25"},
    {"TOTALIZADORESNAOFISCAISTORVI", TOTALIZADORESNAOFISCAISTORVI, "34080"},
    {"VALORESTOTALIZADORESNAOFISCAISTO", VALORESTOTALIZADORESNAOFISCAISTO, "2F"},
    {"DESCRICAOFORMASPAGAMENTOTORVI", DESCRICAOFORMASPAGAMENTOTORVI, "2E"},
};

TEST_F(RegisterQueriesTest, NoAnswerGivesUpAndKeepsTheOldAnswer) {
  for (const QueryCase& q : kQueries) {
    SCOPED_TRACE(q.name);
    // The coupon number is not left out here: it answers zeros when refused, but silence makes it
    // give up like the others.
    printer.silence();
    EXPECT_EQ(q.query(run), 0);
    EXPECT_EQ(status(), "006016001");
    expect_untouched();
  }
}

// A refusal stops every query but the coupon number, which answers zeros.
TEST_F(RegisterQueriesTest, RefusalGivesUpAndKeepsTheOldAnswer) {
  for (const QueryCase& q : kQueries) {
    // This query turns a refusal into the answer 000000 and returns 1, which the test of the
    // coupon number covers.
    if (q.query == NUMEROCUPOMTORVI) continue;
    SCOPED_TRACE(q.name);
    printer.nak();
    EXPECT_EQ(q.query(run), 0);
    EXPECT_EQ(status(), "021");
    expect_untouched();
  }
}

// A reply cut short: nothing is answered from it and the status says so.
TEST_F(RegisterQueriesTest, ShortRepliesAreFailedExchanges) {
  RegisterReply few_fields;
  few_fields.fields.resize(reply_layout::registers::kTaxTotals + 3);
  RegisterReply no_counters;
  no_counters.fields.resize(reply_layout::registers::kNonFiscalCounters + 5);
  RegisterReply no_values;
  no_values.fields.resize(reply_layout::registers::kNonFiscalValues + 4);
  StatusReply status_reply;
  status_reply.movement_date = "15";  // the six characters run past the reply's end
  status_reply.field12.clear();
  status_reply.extra_fields.clear();
  const struct {
    std::int16_t (*query)(tamiro::Run&);
    std::string data;
  } cases[] = {
      {TOTALIZADORESPARCIAISTORVI, few_fields.data()},
      {CONTADORESNAOSUJEITOSTORVI, no_counters.data()},
      {VALORESTOTALIZADORESNAOFISCAISTO, no_values.data()},
      {RETORNOALIQUOTASTORVI, ConfigReply().data().substr(0, 40)},
      {DESCRICAOFORMASPAGAMENTOTORVI, ConfigReply().data().substr(0, 500)},
      {DATAMOVIMENTOTORVI, status_reply.data()},
  };
  for (const auto& c : cases) {
    printer.answer_data(c.data);
    EXPECT_EQ(c.query(run), 0);
    EXPECT_EQ(status(), "006000001");
    expect_untouched();
  }
}

// Work files and Retorno.txt that cannot be written: the query says so
// instead of answering with a missing Retorno.txt.
TEST_F(RegisterQueriesTest, AnswerThatCannotBePutInPlaceIsReported) {
  // Queries with a work file can fail at two points, creating it and renaming it, and both are
  // tried. The others write straight to Retorno.txt and are tried only with that file blocked.
  const struct {
    const char* name;
    std::int16_t (*query)(tamiro::Run&);
    const char* work_file;  // nullptr: written straight to Retorno.txt
  } cases[] = {
      {"TOTALIZADORESPARCIAISTORVI", TOTALIZADORESPARCIAISTORVI, "Totaparc.txt"},
      {"CONTADORESNAOSUJEITOSTORVI", CONTADORESNAOSUJEITOSTORVI, "Contnsuj.txt"},
      {"VALORESTOTALIZADORESNAOFISCAISTO", VALORESTOTALIZADORESNAOFISCAISTO, "Valtotnf.txx"},
      {"CANCELAMENTOSTORVI", CANCELAMENTOSTORVI, nullptr},
      {"DESCRICAOFORMASPAGAMENTOTORVI", DESCRICAOFORMASPAGAMENTOTORVI, nullptr},
  };
  // The reply has to be a good one for the query at hand, so that the failure comes from the files
  // and not from the exchange.
  auto answer = [&](std::int16_t (*query)(tamiro::Run&)) {
    if (query == CANCELAMENTOSTORVI) {
      printer.answer("00", "1");
    } else if (query == DESCRICAOFORMASPAGAMENTOTORVI) {
      printer.answer_data(ConfigReply().data());
    } else {
      printer.answer_data(RegisterReply().data());
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.work_file) {
      // The work file cannot be created.
      std::filesystem::create_directory(dir.path() / c.work_file);
      answer(c.query);
      EXPECT_EQ(c.query(run), 0);
      EXPECT_EQ(status(), "006000001");
      // While the work file cannot be created, Retorno.txt is not opened either, so the old answer
      // survives.
      expect_untouched();
      std::filesystem::remove(dir.path() / c.work_file);
    }
    // Retorno.txt cannot be replaced (the work file cannot be renamed onto it).
    std::filesystem::remove(dir.path() / "Retorno.txt");
    // The directory is given something inside it because an empty one could be removed or
    // replaced; with "busy" in it, neither is possible.
    std::filesystem::create_directories(dir.path() / "Retorno.txt" / "busy");
    answer(c.query);
    EXPECT_EQ(c.query(run), 0);
    EXPECT_EQ(status(), "006000001");
    // Removing the directory and writing the old answer again gives the next case the start it
    // expects.
    std::filesystem::remove_all(dir.path() / "Retorno.txt");
    dir.write("Retorno.txt", "old answer");
  }
}

// --- Single registers -------------------------------------------------------------

TEST_F(RegisterQueriesTest, CancellationsAreFourteenDigitsWithoutSigns) {
  // The answer has 14 digits: a minus sign is dropped, -1234 giving 00000000001234, and a number
  // of 17 digits loses its first three. An empty value is answered as zeros and not as a failure.
  const struct {
    const char* value;
    const char* answer;
  } cases[] = {
      {"-1234", "00000000001234"},
      {"12345678901234", "12345678901234"},
      {"12345678901234567", "45678901234567"},
      {"", "00000000000000"},
  };
  for (const auto& c : cases) {
    printer.answer("00", c.value);
    ASSERT_EQ(CANCELAMENTOSTORVI(run), 1) << c.value;
    EXPECT_EQ(retorno(), c.answer) << c.value;
  }
  EXPECT_EQ(printer.texts(), Texts(4, "34008"));
}

TEST_F(RegisterQueriesTest, IncreasesAndDiscountsAreSumsThatDoNotWrap) {
  // Fourteen digits are the least width here, not the greatest: twice 99999999999999 is answered
  // with all its 15 digits. An empty value counts as zero in the sum.
  const struct {
    const char* first;
    const char* second;
    const char* answer;
  } cases[] = {
      {"70000", "5", "00000000070005"},
      {"4294967295", "1", "00004294967296"},  // past 32 bits
      {"99999999999999", "99999999999999", "199999999999998"},
      {"", "12", "00000000000012"},
  };
  for (auto query : {ACRESCIMOSTORVI, DESCONTOSTORVI}) {
    for (const auto& c : cases) {
      printer.answer("00", c.first).answer("00", c.second);
      ASSERT_EQ(query(run), 1);
      EXPECT_EQ(retorno(), c.answer) << c.first << " + " << c.second;
    }
  }
  const Texts texts = printer.texts();
  // Two queries, four cases and two registers make 16 texts, so the discounts begin at index 8.
  ASSERT_EQ(texts.size(), 16u);
  EXPECT_EQ(texts[0], "34004");
  EXPECT_EQ(texts[1], "34005");
  EXPECT_EQ(texts[8], "34006");
  EXPECT_EQ(texts[9], "34007");
}

TEST_F(RegisterQueriesTest, IncreasesStopAtTheSecondRefusal) {
  // The first register's 100 has been read when the second is refused. The query must not answer
  // with half a sum.
  printer.answer("00", "100").answer("16");
  EXPECT_EQ(ACRESCIMOSTORVI(run), 0);
  EXPECT_EQ(printer.texts(), (Texts{"34004", "34005"}));
  EXPECT_EQ(status(), "006001001");
  expect_untouched();
}

TEST_F(RegisterQueriesTest, CouponNumber) {
  // The number is padded to six digits but never cut, so 1234567 keeps its seven. It is handled
  // without a limit of 16 bits, which 40000 would pass if signed.
  const struct {
    const char* error;
    const char* value;
    const char* answer;
  } cases[] = {
      {"00", "123", "000123"},
      {"00", "40000", "040000"},  // beyond a 16-bit number
      {"00", "1234567", "1234567"},
      {"16", "", "000000"},  // refused: no digits, still answered
  };
  for (const auto& c : cases) {
    printer.answer(c.error, c.value);
    EXPECT_EQ(NUMEROCUPOMTORVI(run), 1) << c.value;
    EXPECT_EQ(retorno(), c.answer) << c.value;
  }
  // Refusing the request itself has the same effect as an error code in the reply: the query
  // succeeds and answers zeros.
  printer.nak();
  EXPECT_EQ(NUMEROCUPOMTORVI(run), 1);
  EXPECT_EQ(retorno(), "000000");
}

TEST_F(RegisterQueriesTest, MovementDateIsSixCharactersAfterTheEleventhSeparator) {
  StatusReply reply;
  reply.movement_date = "010424";
  printer.answer_data(reply.data());
  ASSERT_EQ(DATAMOVIMENTOTORVI(run), 1);
  EXPECT_EQ(retorno(), "010424");
  EXPECT_EQ(printer.texts(), Texts{"25"});

  // The copy does not stop at a separator.
  reply.movement_date = "0104";
  reply.field12 = "24";
  printer.answer_data(reply.data());
  ASSERT_EQ(DATAMOVIMENTOTORVI(run), 1);
  EXPECT_EQ(retorno(), "0104\\2");
}

// --- The configuration reply ------------------------------------------------------

TEST_F(RegisterQueriesTest, TaxRatesCountTheRatesThatAreNotZero) {
  // The answer is a count of two digits and sixteen rates of four, 66 characters. The letter in
  // front of a rate is dropped, and the rates keep their order: 1700, 1200, 0500.
  ConfigReply config;  // T1700, T1200, S0500 and ten free entries
  printer.answer_data(config.data());
  ASSERT_EQ(RETORNOALIQUOTASTORVI(run), 1);
  EXPECT_EQ(retorno(),
            "03"
            "170012000500" +
                zeros(52));
  EXPECT_EQ(printer.texts(), Texts{"2E"});

  for (std::size_t k = 0; k < 13; ++k) config.tax_rates[k] = "T" + std::to_string(1000 + k);
  printer.answer_data(config.data());
  ASSERT_EQ(RETORNOALIQUOTASTORVI(run), 1);
  const std::string answer = retorno();
  ASSERT_EQ(answer.size(), 66u);
  // With all thirteen entries in use the count is 13 and the first rate 1000. The thirteenth
  // begins at 2 + 12 * 4 = 50, followed by the three places that the printer has no rate for.
  EXPECT_EQ(answer.substr(0, 6), "131000");
  EXPECT_EQ(answer.substr(50, 16), "1012000000000000");
}

TEST_F(RegisterQueriesTest, PaymentMethodDescriptions) {
  ConfigReply config;
  // A description is 15 characters in the reply and 16 in the answer, so even one that fills its
  // field gets a blank behind it.
  config.payments[1] = "ABCDEFGH       ";
  config.payments[2] = "FIFTEEN-LETTERS";
  // Dashes inside a description do not make the entry a free one; it is answered as it stands.
  config.payments[3] = "NOT FREE --- X-";
  printer.answer_data(config.data());
  ASSERT_EQ(DESCRICAOFORMASPAGAMENTOTORVI(run), 1);
  const std::string answer = retorno();
  ASSERT_EQ(answer.size(), kPaymentNamesLength);
  EXPECT_EQ(answer.substr(0, 16), "DINHEIRO        ");
  EXPECT_EQ(answer.substr(16, 16), "ABCDEFGH        ");
  EXPECT_EQ(answer.substr(32, 16), "FIFTEEN-LETTERS ");
  EXPECT_EQ(answer.substr(48, 16), "NOT FREE --- X- ");
  // Four of the thirty entries have a description. The 26 free ones still take their 16 blanks
  // each, so the position of a name tells its number.
  EXPECT_EQ(answer.substr(64), std::string(26 * 16, ' '));  // free entries
}

// --- The register reply's counters and values -----------------------------------

TEST_F(RegisterQueriesTest, NonFiscalCountersAndValues) {
  RegisterReply reply;
  reply.fields[reply_layout::registers::kNonFiscalCounters] = "123456";
  reply.fields[reply_layout::registers::kNonFiscalCounters + 1] = "7";
  reply.fields[reply_layout::registers::kNonFiscalValues] = "1234567890123456789012";
  reply.fields[reply_layout::registers::kNonFiscalValues + 1] = "5";
  printer.answer_data(reply.data()).answer_data(reply.data());

  ASSERT_EQ(CONTADORESNAOSUJEITOSTORVI(run), 1);
  EXPECT_EQ(retorno(),
            "3456"
            "0007"
            "0122"
            "0123"
            "0124"
            "0125"
            "0126"
            "0127"
            "0000");
  EXPECT_FALSE(dir.exists("Contnsuj.txt"));

  ASSERT_EQ(VALORESTOTALIZADORESNAOFISCAISTO(run), 1);
  const std::string values = retorno();
  ASSERT_EQ(values.size(), kNonFiscalValuesLength);
  EXPECT_EQ(values.substr(0, 20), "34567890123456789012");
  EXPECT_EQ(values.substr(20, 20), "00000000000000000005");
  EXPECT_EQ(values.substr(40, 20), "000000" + RegisterReply::default_field(13));
  EXPECT_EQ(values.substr(140, 20), "000000" + RegisterReply::default_field(18));
  EXPECT_FALSE(dir.exists("Valtotnf.txx"));
  EXPECT_EQ(printer.texts(), (Texts{"2F", "2F"}));
}

TEST_F(RegisterQueriesTest, NonFiscalNames) {
  // A name from the printer is cut to 15 characters and padded to 19. The four fixed names come
  // first and a blank entry closes the list, so the answer has nine entries; an empty name keeps
  // its place as 19 blanks.
  printer.answer("00", "ABC")
      .answer("00", "")
      .answer("00", "TWENTY-CHARACTERS-XY")
      .answer("00", "FIFTEEN-LETTERS");
  ASSERT_EQ(TOTALIZADORESNAOFISCAISTORVI(run), 1);
  EXPECT_EQ(retorno(),
            "GAVETA             "
            "SANGRIA            "
            "RECEBIMENTO        "
            "CONTRA-VALE        "
            "ABC                "
            "                   "
            "TWENTY-CHARACTE    "
            "FIFTEEN-LETTERS    "
            "                   ");
  EXPECT_EQ(printer.texts(), (Texts{"34080", "34081", "34082", "34083"}));
}

TEST_F(RegisterQueriesTest, NonFiscalNamesStopAtARefusal) {
  // Two names have arrived when the third is refused. The fourth is not asked for, and the old
  // answer stays because nothing is written before all four are in.
  printer.answer("00", "ABC").answer("00", "DEF").answer("10");
  EXPECT_EQ(TOTALIZADORESNAOFISCAISTORVI(run), 0);
  EXPECT_EQ(printer.texts(), (Texts{"34080", "34081", "34082"}));
  EXPECT_EQ(status(), "006128001");
  expect_untouched();
}

// --- Commands 26, 27 and 30 -------------------------------------------------------

TEST_F(RegisterQueriesTest, CommandsAnswerWithOneQueryAndSendNothingMore) {
  printer.answer_data(ConfigReply().data());
  dispatch("26|");
  EXPECT_EQ(retorno().size(), 66u);

  printer.answer_data(RegisterReply().data());
  dispatch("27|");
  EXPECT_EQ(retorno().size(), 438u);

  printer.answer("00", "000042");
  dispatch("30|");
  EXPECT_EQ(retorno(), "000042");

  // The query itself answers zeros here and returns 1, but the command still reports the printer's
  // refusal in the status.
  printer.nak();
  dispatch("30|");
  EXPECT_EQ(status(), "021");

  // One text per command: none of the three sends a text of its own after its query, not even
  // after the refusal.
  EXPECT_EQ(printer.texts(), (Texts{"2E", "2F", "34077", "34077"}));
}

}  // namespace
}  // namespace tamiro
