// The start of day, the Z reduction with its record DadRedu.txx, and the
// questions about the last reduction (command 62).
#include "registers/day_cycle.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "front/dispatcher.h"
#include "front/startup.h"
#include "tests/support/printer_replies.h"
#include "tests/support/run_fixture.h"
#include "tests/support/system_reasons.h"
#include "tests/support/text_pieces.h"

namespace tamiro {
namespace {

using testing::ConfigReply;
using testing::RegisterReply;
using testing::StatusReply;
using testing::Texts;
using testing::zeros;

// A command in `run` as the dispatcher takes it (a run other than the
// fixture's: the next run of the program on the same machine).
void run_command(::tamiro::Run& run, std::string_view text) {
  run.BUFRX.fill('\0');
  std::copy_n(text.data(), std::min(text.size(), run.BUFRX.size() - 1), run.BUFRX.data());
  run.ct = static_cast<std::int16_t>(text.size());
  FORMATATXTORVI(run);
}

// Keeps the last n characters, or pads on the left with zeros, so a field has its exact width:
// fit("4200", 14) gives "00000000004200".
std::string fit(const std::string& text, std::size_t n) {
  return text.size() >= n ? text.substr(text.size() - n) : zeros(n - text.size()) + text;
}

// The printer texts of the reduction's chain, in order, and the reduction.
const Texts kChainTexts = {"2F",    "34008", "34004", "34005", "34006",
                           "34007", "2E",    "2F",    "34077", "25"};

class DayCycleTest : public testing::RunFixture {
 protected:
  DayCycleTest() {
    write_profile(kProfile);
    dir.write("DadRedu.txx", "the previous reduction");
    registers.fields[reply_layout::registers::kGrandTotal] = "555666777888";
    registers.fields[reply_layout::registers::kWithdrawals] = "4200";
    status_reply.movement_date = "140324";
  }

  // An open day. The 3000 of TOTSUPR must turn up in the record, and DATARED differs from the
  // 15/03/24 the tests script, so a stored date shows.
  static constexpr std::string_view kProfile =
      "[CONFIG]\r\n"
      "NUMPORTA=0\r\n"
      "[TORVI]\r\n"
      "INICIODIA=1\r\n"
      "TOTSUPR=00000000003000\r\n"
      "DATARED=010324\r\n";

  // Answers for the whole chain; `failing` (an index into kChainTexts)
  // gets a NAK instead, or silence for the coupon number, and the script
  // ends there.
  void script_chain(int failing = -1) {
    // Queues one answer at once and says whether to go on. The replies are built during this call,
    // so registers, config, coupon and status_reply must have their values before script_chain()
    // runs.
    auto step = [&](int index, auto answer) {
      if (index == failing) {
        if (kChainTexts[index] == "34077") {
          printer.silence();
        } else {
          printer.nak();
        }
        return false;
      }
      answer();
      return true;
    };
    int i = 0;
    // The steps follow kChainTexts one for one. With failing = 2, two answers are queued and then
    // the NAK for 34004; the default -1 matches no index, so all ten are answered.
    if (!step(i++, [&] { printer.answer_data(registers.data()); })) return;
    if (!step(i++, [&] { printer.answer("00", "-1234"); })) return;
    if (!step(i++, [&] { printer.answer("00", "70000"); })) return;
    if (!step(i++, [&] { printer.answer("00", "5"); })) return;
    if (!step(i++, [&] { printer.answer("00", "300"); })) return;
    if (!step(i++, [&] { printer.answer("00", "20"); })) return;
    if (!step(i++, [&] { printer.answer_data(config.data()); })) return;
    if (!step(i++, [&] { printer.answer_data(registers.data()); })) return;
    if (!step(i++, [&] { printer.answer("00", coupon); })) return;
    if (!step(i++, [&] { printer.answer_data(status_reply.data()); })) return;
  }

  // The record the chain above gives.
  std::string expected_record() const {
    // The tax totals, non-fiscal totals and counters come from the registers; the rest is fixed
    // text worked out from the script: -1234 loses its sign, 70000 + 5 gives 70005, 300 + 20 gives
    // 320, and coupon 000123 becomes 000124. A test with another coupon cannot compare the whole
    // record with this.
    const auto& f = registers.fields;
    std::string taxes;
    for (std::size_t k = 58; k <= 70; ++k) taxes += fit(f[k], 14);
    // Field 71 comes last, after 72 and 73. With 13 fields, three of zeros and these three, the
    // block is 19 x 14 = 266 characters, which puts the first comma at offset 266.
    taxes += zeros(42) + fit(f[72], 14) + fit(f[73], 14) + fit(f[71], 14);
    // The totals and the counters below both have nine places, eight from the registers and a
    // ninth of zeros: 9 x 14 = 126 and 9 x 4 = 36 characters.
    std::string non_fiscal;
    for (std::size_t k = 11; k <= 18; ++k) non_fiscal += fit(f[k], 14);
    non_fiscal += zeros(14);
    std::string counters;
    for (std::size_t k = 20; k <= 27; ++k) counters += fit(f[k], 4);
    counters += "0000";
    return taxes + "," + non_fiscal + "," + "00000000004200," + "00000000003000," +
           "000000555666777888," + "00000000001234," + "00000000070005," + "00000000000320," +
           "03," + "170012000500" + zeros(52) + "," + counters + "," + "000124," + "140324," +
           "000000,";
  }

  void expect_nothing_closed() {
    // Whole contents are compared, so this holds only while a test keeps the constructor's profile
    // and old record.
    EXPECT_EQ(profile(), kProfile);
    EXPECT_EQ(dir.read("DadRedu.txx"), "the previous reduction");
  }

  // Answers both 2F questions of the chain: the first reply gives the totals, the second the
  // counters.
  RegisterReply registers;
  ConfigReply config;
  StatusReply status_reply;
  std::string coupon = "000123";
};

// --- Start of day ---------------------------------------------------------------

TEST_F(DayCycleTest, StartOfDayRecordsTheDayOnlyWhenAccepted) {
  const std::string closed_day = "[TORVI]\r\nINICIODIA=0\r\nTOTSUPR=00000000000000\r\n";
  dir.write("TAMIRO.INI", closed_day);

  printer.answer("16");
  INICIODIATORVI(run);
  EXPECT_EQ(profile(), closed_day);
  EXPECT_EQ(status(), "006001001");

  // No answer: left to the next run (below).
  printer.silence();
  INICIODIATORVI(run);
  EXPECT_EQ(profile(), closed_day);
  EXPECT_EQ(status(), "006016001");

  printer.answer("00");
  INICIODIATORVI(run);
  EXPECT_EQ(profile(), "[TORVI]\r\nINICIODIA=1\r\nTOTSUPR=00000000000000\r\n");
  EXPECT_EQ(status(), "006000000");

  EXPECT_EQ(printer.texts(), Texts(3, "121             "));
}

// A start of day whose answer cannot be read whole: the printer's status
// says whether it opened the day, in the same run. With no answer at all
// the next run asks in place of a start of day (a printer that is off
// would keep each run waiting twice), and sends none while it gets no
// answer either.
TEST_F(DayCycleTest, StartOfDayWithoutAWholeAnswerAsksThePrintersDay) {
  const std::string closed_day = "[TORVI]\r\nINICIODIA=0\r\nTOTSUPR=00000000000000\r\n";
  const std::string open_day = "[TORVI]\r\nINICIODIA=1\r\nTOTSUPR=00000000000000\r\n";
  std::string damaged = testing::ScriptedPrinter::reply("00");
  damaged[9] ^= 0x01;  // the error digits read "01", the check bytes do not match
  const struct {
    const char* name;
    std::string answer;  // to the start of day; empty: none
    char day;            // the status reply's position 10; 0: no answer
    bool opened;
  } cases[] = {
      {"noise ETX, day open", "\x03", '3', true},
      {"noise ETX, day closed", "\x03", '4', false},
      {"damaged error digits, day open", damaged, '3', true},
      {"damaged error digits, day not started", damaged, '1', false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("TAMIRO.INI", closed_day);
    run.profile_copies.clear();
    printer.answer_raw(c.answer);
    StatusReply day;
    day.at10 = c.day;
    printer.answer_data(day.data());
    INICIODIATORVI(run);
    EXPECT_EQ(profile(), c.opened ? open_day : closed_day);
    EXPECT_EQ(run.exchange.pending.kind, PendingOutcome::Kind::kNone);
  }

  // No answer at all: nothing more is asked in this run.
  dir.write("TAMIRO.INI", closed_day);
  run.profile_copies.clear();
  printer.silence();
  const std::size_t sent = printer.texts().size();
  INICIODIATORVI(run);
  EXPECT_EQ(printer.texts().size(), sent + 1);
  EXPECT_EQ(profile(), closed_day);
  // The next run asks; no answer: no start of day from it either.
  ::tamiro::Run next(pc);
  printer.silence();
  settle_pending_outcome(next);
  EXPECT_EQ(printer.texts().back(), "25");
  EXPECT_TRUE(start_of_day_waits(next));
  // The one after gets the answer: the day is open.
  ::tamiro::Run after(pc);
  EXPECT_FALSE(start_of_day_waits(after));
  StatusReply day;
  day.at10 = '3';
  printer.answer_data(day.data());
  settle_pending_outcome(after);
  EXPECT_EQ(profile(), open_day);
  ::tamiro::Run last(pc);
  const std::size_t asked = printer.texts().size();
  settle_pending_outcome(last);
  EXPECT_EQ(printer.texts().size(), asked);  // nothing left to ask
}

// --- The Z reduction ---------------------------------------------------------------

TEST_F(DayCycleTest, ReductionKeepsTheWholeRecordAndClosesTheDay) {
  script_chain();
  printer.answer("00");              // the reduction
  printer.answer("00", "15/03/24");  // the printer's date

  dispatch("05|");

  Texts expected_texts = kChainTexts;
  expected_texts.push_back("221             ");
  expected_texts.push_back("34071");
  EXPECT_EQ(printer.texts(), expected_texts);

  const std::string record = dir.read("DadRedu.txx");
  ASSERT_EQ(record.size(), 614u);
  EXPECT_EQ(record, expected_record());
  // Each offset is the sum of the widths and commas before it: 266 for the taxes, 267 + 126 = 393,
  // 394 + 14 = 408, and so on to 613, the record's last character.
  for (std::size_t comma : {266, 393, 408, 423, 442, 457, 472, 487, 490, 555, 592, 599, 606, 613}) {
    EXPECT_EQ(record[comma], ',') << comma;
  }
  EXPECT_EQ(record.substr(607, 6), "000000");

  // The day is closed, the supplies go back to zero and 15/03/24 is stored without its slashes;
  // the other lines stay as they were.
  EXPECT_EQ(profile(),
            "[CONFIG]\r\n"
            "NUMPORTA=0\r\n"
            "[TORVI]\r\n"
            "INICIODIA=0\r\n"
            "TOTSUPR=00000000000000\r\n"
            "DATARED=150324\r\n");
  EXPECT_FALSE(dir.exists("DadTemp.txx"));
  EXPECT_FALSE(dir.exists("Retorno.txt"));
  EXPECT_EQ(status(), "006000000");
}

TEST_F(DayCycleTest, LastReductionAnswersItsRecordInTheApplicationsLayout) {
  script_chain();
  printer.answer("00").answer("00", "15/03/24");
  dispatch("05|");
  ASSERT_EQ(dir.read("DadRedu.txx").size(), 614u);
  const std::size_t sent = printer.texts().size();

  dispatch("62|55|");

  EXPECT_EQ(printer.texts().size(), sent);  // answered from the file alone
  const std::string answer = retorno();
  // Checked before the slices below, since substr() throws when its start lies past the end.
  ASSERT_EQ(answer.size(), kReductionAnswerLength);
  const std::string record = expected_record();
  // The answer has no commas and its own order: the rates, at 491 in the record, stand at 48 here,
  // ahead of the taxes. The pieces join without a gap, as in 48 + 64 = 112, up to 602 + 14 = 616.
  const struct {
    std::size_t at;
    std::string content;
  } pieces[] = {
      {0, "00"},
      {2, "000000555666777888"},         // grand total
      {20, "00000000001234"},            // cancellations
      {34, "00000000000320"},            // discounts
      {48, "170012000500" + zeros(52)},  // the 16 rates
      {112, record.substr(0, 266)},      // tax totals, exempt, not levied, substitution
      {378, "00000000004200"},           // withdrawals
      {392, "00000000003000"},           // supplies
      {406, record.substr(267, 126)},    // non-fiscal totalizers
      {532, record.substr(556, 36)},     // their counters
      {568, "000124"},                   // coupon number after the reduction
      {574, "000000"},
      {580, "03"},              // number of rates
      {582, "140324"},          // movement date
      {588, "00000000070005"},  // increases
      {602, zeros(14)},
  };
  for (const auto& piece : pieces) {
    EXPECT_EQ(answer.substr(piece.at, piece.content.size()), piece.content) << piece.at;
  }
  EXPECT_EQ(status(), "006000000");
}

TEST_F(DayCycleTest, CouponNumberAfterTheReductionKeepsSixDigits) {
  const struct {
    const char* coupon;
    const char* stored;
  } cases[] = {{"000123", "000124"},
               {"32767", "032768"},
               {"", "000001"},
               {"999999", "000000"},
               {"-5", "-00004"}};
  for (const auto& c : cases) {
    coupon = c.coupon;
    script_chain();
    printer.answer("00").answer("00", "15/03/24");
    dispatch("05|");
    const std::string record = dir.read("DadRedu.txx");
    ASSERT_EQ(record.size(), 614u) << c.coupon;
    EXPECT_EQ(record.substr(593, 6), c.stored) << c.coupon;
  }
}

// A query that gives up: the printer is not asked for the reduction, and
// DadTemp.txx keeps the pieces gathered before it.
TEST_F(DayCycleTest, FailedQueryStopsBeforeTheReduction) {
  // How much of the record stands before each printer text of the chain.
  const std::size_t gathered[] = {0, 443, 458, 458, 473, 473, 488, 556, 593, 600};
  // One length for each question. A length repeats where two answers share a field: 34004 and
  // 34005 are added together, so 458 stands twice and 473 is reached only after both; 34006 and
  // 34007 do the same.
  static_assert(std::size(gathered) == 10);
  for (int failing = 0; failing < static_cast<int>(kChainTexts.size()); ++failing) {
    SCOPED_TRACE(kChainTexts[failing]);
    // Planted so that its absence afterwards shows that a failed chain removes an earlier answer.
    dir.write("Retorno.txt", "something");
    // The list of texts grows over the rounds, so each round counts from here.
    const std::size_t before = printer.texts().size();
    script_chain(failing);

    dispatch("05|");

    const Texts texts = printer.texts();
    // The answered questions plus the failing one, each sent once: a NAK or a silence is not
    // followed by a repeat.
    ASSERT_EQ(texts.size(), before + failing + 1);
    EXPECT_EQ(texts.back(), kChainTexts[failing]);
    EXPECT_EQ(status(), "006000001");
    EXPECT_FALSE(dir.exists("Retorno.txt"));
    EXPECT_EQ(dir.read("DadTemp.txx"), expected_record().substr(0, gathered[failing]));
    expect_nothing_closed();
  }
}

TEST_F(DayCycleTest, ShortReplyInTheChainStopsBeforeTheReduction) {
  // Leaves fields 0 to 39, while the tax totals need 58 to 73. The question is answered, not
  // refused, so it is the missing fields that end the chain.
  registers.fields.resize(40);
  printer.answer_data(registers.data());
  dispatch("05|");
  EXPECT_EQ(printer.texts(), Texts{"2F"});
  EXPECT_EQ(status(), "006000001");
  expect_nothing_closed();
}

TEST_F(DayCycleTest, RefusedReductionLeavesTheDayOpen) {
  const struct {
    const char* name;
    void (*script)(testing::ScriptedPrinter&);
    const char* status;
  } cases[] = {
      {"refused", [](testing::ScriptedPrinter& p) { p.answer("16"); }, "006001001"},
      {"NAK", [](testing::ScriptedPrinter& p) { p.nak(); }, "021"},
      // Whole answers only: nothing else is asked of the printer.
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script_chain();
    c.script(printer);
    dispatch("05|");
    EXPECT_EQ(printer.texts().back(), "221             ");
    EXPECT_EQ(status(), c.status);
    EXPECT_FALSE(dir.exists("DadTemp.txx"));
    EXPECT_EQ(retorno(), "140324");  // the last query's answer
    expect_nothing_closed();
  }
}

// A Z whose answer is lost or cannot be read whole: the printer's status
// says whether it reduced. Its day still open, the day's keys are put back
// and the status is the reduction's own; closed, the reduction is carried
// on as accepted (record, date, keys of a closed day).
TEST_F(DayCycleTest, ReductionWithoutAWholeAnswerAsksThePrintersDay) {
  std::string damaged = testing::ScriptedPrinter::reply("00");
  damaged[9] ^= 0x01;
  const struct {
    const char* name;
    std::string answer;
    const char* status;  // when the day is found open
  } faults[] = {
      {"no answer", "", "006016001"},
      {"noise ETX", "\x03", "000000000"},
      {"damaged error digits", damaged, "006001001"},
  };
  for (const auto& fault : faults) {
    for (const char day : {'3', '4'}) {
      SCOPED_TRACE(std::string(fault.name) + ", day " + day);
      write_profile(kProfile);
      dir.write("DadRedu.txx", "the previous reduction");
      script_chain();
      printer.answer_raw(fault.answer);
      StatusReply printer_day;
      printer_day.at10 = day;
      printer.answer_data(printer_day.data());
      if (day == '4') printer.answer("00", "15/03/24");
      dispatch("05|");
      const Texts texts = printer.texts();
      if (day == '3') {
        EXPECT_EQ(texts.back(), "25");
        EXPECT_EQ(status(), fault.status);
        EXPECT_FALSE(dir.exists("DadTemp.txx"));
        expect_nothing_closed();
      } else {
        EXPECT_EQ(texts.back(), "34071");
        EXPECT_EQ(texts[texts.size() - 2], "25");
        EXPECT_EQ(status(), "006000000");
        EXPECT_EQ(dir.read("DadRedu.txx"), expected_record());
        EXPECT_EQ(profile(),
                  "[CONFIG]\r\nNUMPORTA=0\r\n[TORVI]\r\nINICIODIA=0\r\n"
                  "TOTSUPR=00000000000000\r\nDATARED=150324\r\n");
      }
      EXPECT_EQ(run.exchange.pending.kind, PendingOutcome::Kind::kNone);
    }
  }
}

// Neither the Z nor the question after it answered: the closed day's keys
// stay and the next run on the line asks. Made, the application's retry
// of the Z is answered as done without a second one; not made, the day's
// keys come back and the retry reduces.
TEST_F(DayCycleTest, ReductionLeftPendingIsSettledByTheNextRun) {
  for (const char day : {'3', '4'}) {
    SCOPED_TRACE(std::string("day ") + day);
    write_profile(kProfile);
    dir.write("DadRedu.txx", "the previous reduction");
    script_chain();
    printer.silence().silence();
    ::tamiro::Run first(pc);
    run_command(first, "05|");
    EXPECT_NE(profile().find("INICIODIA=0\r\nTOTSUPR=00000000000000\r\n"), std::string::npos);
    EXPECT_TRUE(dir.exists("DadTemp.txx"));

    ::tamiro::Run next(pc);
    StatusReply printer_day;
    printer_day.at10 = day;
    printer.answer_data(printer_day.data());
    if (day == '4') printer.answer("00", "15/03/24");
    settle_pending_outcome(next);
    if (day == '3') {
      expect_nothing_closed();
      EXPECT_FALSE(dir.exists("DadTemp.txx"));
      EXPECT_FALSE(next.reduction_settled);
    } else {
      EXPECT_EQ(dir.read("DadRedu.txx"), expected_record());
      EXPECT_EQ(profile(),
                "[CONFIG]\r\nNUMPORTA=0\r\n[TORVI]\r\nINICIODIA=0\r\n"
                "TOTSUPR=00000000000000\r\nDATARED=150324\r\n");
      // The retry: answered as done, nothing sent.
      const std::size_t sent = printer.texts().size();
      run_command(next, "05|");
      EXPECT_EQ(printer.texts().size(), sent);
      EXPECT_EQ(status(), "006000000");
    }
    EXPECT_EQ(next.exchange.pending.kind, PendingOutcome::Kind::kNone);
  }
}

// A Z still not known after the next run's question holds back that run's
// start of day, and the application's retry in that run sends no second Z.
// Once the printer says its day is open, the day's keys come back.
TEST_F(DayCycleTest, AZStillPendingRisksNoSecondZ) {
  script_chain();
  printer.silence().silence();
  dispatch("05|");
  const std::string closed = profile();

  ::tamiro::Run second(pc);
  printer.silence();
  settle_pending_outcome(second);
  EXPECT_TRUE(reduction_pending(second));
  // The retry in that run: the printer kept silent to its question, so
  // nothing is sent, not asked again.
  const std::size_t sent = printer.texts().size();
  run_command(second, "05|");
  EXPECT_EQ(printer.texts().size(), sent);
  EXPECT_EQ(status(), "006000001");
  EXPECT_TRUE(reduction_pending(second));
  EXPECT_EQ(profile(), closed);

  ::tamiro::Run third(pc);
  StatusReply open_day;
  open_day.at10 = '3';
  printer.answer_data(open_day.data());
  settle_pending_outcome(third);
  EXPECT_FALSE(reduction_pending(third));
  expect_nothing_closed();
}

// A record cut short (a later chain that failed half-way) never becomes
// DadRedu.txx when a Z left pending is found made.
TEST_F(DayCycleTest, AZFoundMadeKeepsACutRecordOut) {
  script_chain();
  printer.silence().silence();
  dispatch("05|");
  dir.write("DadTemp.txx", "cut short,");
  ::tamiro::Run next(pc);
  StatusReply closed_day;
  closed_day.at10 = '4';
  printer.answer_data(closed_day.data()).answer("00", "15/03/24");
  settle_pending_outcome(next);
  EXPECT_EQ(dir.read("DadRedu.txx"), "the previous reduction");
  EXPECT_NE(profile().find("INICIODIA=0\r\nTOTSUPR=00000000000000\r\nDATARED=150324"),
            std::string::npos);
}

TEST_F(DayCycleTest, NoWorkFileMeansNothingIsSent) {
  // A directory of that name keeps the work file from being created, and the run must find that
  // out before its first query.
  std::filesystem::create_directory(dir.path() / "DadTemp.txx");
  dispatch("05|");
  EXPECT_TRUE(printer.texts().empty());
  EXPECT_EQ(status(), "006000001");
  expect_nothing_closed();
}

TEST_F(DayCycleTest, ReductionWithoutThePrintersDate) {
  script_chain();
  // The reduction is accepted and the date refused: the status is that of the date question, yet
  // the day is closed and the record kept, with DATARED still the old one.
  printer.answer("00").answer("16");
  dispatch("05|");
  EXPECT_EQ(dir.read("DadRedu.txx").size(), 614u);
  EXPECT_EQ(status(), "006001001");
  EXPECT_NE(profile().find("DATARED=010324\r\n"), std::string::npos);
  EXPECT_NE(profile().find("INICIODIA=0\r\n"), std::string::npos);

  // A date reply too short to hold a date: the reduction is done, the date
  // is not taken from it.
  dir.write("TAMIRO.INI", kProfile);
  script_chain();
  // Five characters where a full date such as 15/03/24 has eight. The profile was put back first
  // because the part above had closed the day.
  printer.answer("00").answer("00", "15/03");
  dispatch("05|");
  EXPECT_EQ(status(), "006000001");
  EXPECT_NE(profile().find("DATARED=010324\r\n"), std::string::npos);
}

TEST_F(DayCycleTest, ProfileWithoutTheDayKeysStaysWithoutThem) {
  const std::string bare = "[CONFIG]\r\nNUMPORTA=0\r\n[TORVI]\r\n";
  dir.write("TAMIRO.INI", bare);
  script_chain();
  printer.answer("00").answer("00", "15/03/24");
  dispatch("05|");
  EXPECT_EQ(profile(), bare);
  const std::string record = dir.read("DadRedu.txx");
  ASSERT_EQ(record.size(), 614u);
  EXPECT_EQ(record.substr(409, 14), zeros(14));  // no supply total: zeros
  // The missing supply total still fills its 14 places, so the grand total stays at 424.
  EXPECT_EQ(record.substr(424, 18), "000000555666777888");
  // The day's state was not stored: the console says each key and why; the
  // status is the printer's.
  const std::string why =
      " n\xC6o est\xA0 na se\x87\xC6o [TORVI] (o programa s\xA2 troca valores de chaves que j\xA0 "
      "existem)\n";
  // The writes are tried in this order and each reports its own failure, so one missing key does
  // not hold back the next.
  EXPECT_EQ(pc.console_output(),
            "Aviso: TAMIRO.INI n\xC6o atualizado: [TORVI] INICIODIA=0\n"
            "TAMIRO.INI: a chave INICIODIA" +
                why +
                "Aviso: TAMIRO.INI n\xC6o atualizado: [TORVI] TOTSUPR=00000000000000\n"
                "TAMIRO.INI: a chave TOTSUPR" +
                why +
                "Aviso: TAMIRO.INI n\xC6o atualizado: [TORVI] DATARED=150324\n"
                "TAMIRO.INI: a chave DATARED" +
                why);
  EXPECT_EQ(status(), "006000000");
}

TEST_F(DayCycleTest, AProfileGoneAfterTheReductionIsSaidWithItsFullName) {
  script_chain();
  printer.answer("00").answer("00", "15/03/24");
  // The profile disappears while the reduction runs (it is read before, for
  // nothing else): every write of the day's state fails on opening it.
  std::filesystem::remove(dir.path() / "TAMIRO.INI");
  dispatch("05|");
  const std::string why =
      full_name(dir.path() / "TAMIRO.INI") + ": " + testing::reason_no_such_file() + "\n";
  EXPECT_EQ(pc.console_output(),
            "Aviso: TAMIRO.INI n\xC6o atualizado: [TORVI] INICIODIA=0\n" + why +
                "Aviso: TAMIRO.INI n\xC6o atualizado: [TORVI] TOTSUPR=00000000000000\n" + why +
                "Aviso: TAMIRO.INI n\xC6o atualizado: [TORVI] DATARED=150324\n" + why);
  EXPECT_EQ(status(), "006000000");
  EXPECT_EQ(dir.read("DadRedu.txx").size(), kReductionRecordLength);
  EXPECT_EQ(pc.keys_waited(), 0) << "the run does not stop for it";
}

// A date the profile cannot hold is the only key of the closed day not
// stored: the day is closed all the same, or every command of the next day
// would be refused until someone edits the profile.
TEST_F(DayCycleTest, ADateTheProfileCannotHoldLeavesTheDayClosed) {
  for (std::string date : {"15/0=/24", "15/0;/24", "15/0#/24", "[5/0]/24", "15/0\x01/24"}) {
    SCOPED_TRACE(date);
    dir.write("TAMIRO.INI", kProfile);
    const std::size_t said_before = pc.console_output().size();
    script_chain();
    printer.answer("00").answer("00", date);
    dispatch("05|");
    EXPECT_EQ(status(), "006000000");
    EXPECT_EQ(profile(),
              "[CONFIG]\r\nNUMPORTA=0\r\n[TORVI]\r\nINICIODIA=0\r\nTOTSUPR=00000000000000\r\n"
              "DATARED=010324\r\n");
    const std::string said = pc.console_output().substr(said_before);
    EXPECT_NE(said.find("[TORVI] DATARED="), std::string::npos) << said;
    EXPECT_EQ(said.find("INICIODIA"), std::string::npos) << said;
  }
}

// The closed day is stored before the printer is asked to reduce; a
// profile that cannot take it keeps the day open on the printer too, and
// the application is told the reduction was not carried out.
TEST_F(DayCycleTest, AProfileThatCannotBeWrittenKeepsTheDayOpen) {
  pc.files().set_fault_hook([](FileOperation operation, const std::filesystem::path& path) {
    const bool profile = path.filename().string().find("TAMIRO.INI") != std::string::npos;
    return operation == FileOperation::kRename && profile ? ENOSPC : 0;
  });
  script_chain();
  dispatch("05|");
  pc.files().set_fault_hook({});
  EXPECT_EQ(printer.texts(), kChainTexts);
  EXPECT_EQ(status(), "006000001");
  EXPECT_FALSE(dir.exists("DadTemp.txx"));
  expect_nothing_closed();
  EXPECT_NE(pc.console_output().find("[TORVI] INICIODIA=0"), std::string::npos);
}

TEST_F(DayCycleTest, NextRunStartsTheNewDay) {
  write_profile(testing::kStandardProfile);
  script_chain();
  printer.answer("00").answer("00", "15/03/24");
  dispatch("05|");
  ASSERT_NE(profile().find("INICIODIA=0\r\n"), std::string::npos);
  const std::size_t before = printer.texts().size();

  // The literal is split because a hex escape takes every hex digit after it: joined up, \xfb
  // would swallow the 19 of the command.
  dir.write("TamiRO.cmd",
            "\x1b\xfb"
            "19|"
            "\x1b");
  printer.answer("00").answer_data(status_reply.data());
  // A new Run on the same simulated PC finds the files the first one left. INICIODIA=0 among them
  // makes MAIN send the start of day before the text for command 19.
  tamiro::Run next(pc);
  MAIN(next, {});

  const Texts texts = printer.texts();
  // Compares only what the second run sent. The extra parentheses keep the comma inside the braces
  // from splitting the macro's arguments.
  EXPECT_EQ(Texts(texts.begin() + static_cast<long>(before), texts.end()),
            (Texts{"121             ", "25"}));
  EXPECT_NE(profile().find("INICIODIA=1\r\n"), std::string::npos);
}

// --- Command 62 -----------------------------------------------------------------

TEST_F(DayCycleTest, QuestionsAboutTheLastReduction) {
  // Three outcomes: 48, 49, 51 and 52 end in an error without a frame, 54 answers zeros without
  // one, and 50, 53 and 99 send a frame with an empty text and write no answer.
  const struct {
    const char* command;
    const char* status;
    const char* retorno;  // nullptr: not written
    bool sends_empty_text;
  } cases[] = {
      {"62|48|", "006004001", nullptr, false},  {"62|49|", "006004001", nullptr, false},
      {"62|51|", "006004001", nullptr, false},  {"62|52|", "006004001", nullptr, false},
      {"62|54|", "006000000", "000000", false}, {"62|50|", "006000000", nullptr, true},
      {"62|53|", "006000000", nullptr, true},   {"62|99|", "006000000", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    dir.write("Retorno.txt", "before");
    const std::size_t before = printer.texts().size();
    dispatch(c.command);
    const Texts texts = printer.texts();
    if (c.sends_empty_text) {
      ASSERT_EQ(texts.size(), before + 1);
      EXPECT_EQ(texts.back(), "");
    } else {
      EXPECT_EQ(texts.size(), before);
    }
    EXPECT_EQ(status(), c.status);
    EXPECT_EQ(retorno(), c.retorno ? c.retorno : "before");
  }
}

TEST_F(DayCycleTest, LastReductionWithoutAWholeRecord) {
  // The cast gives both entries the one type a braced list needs. The text serves only as a flag:
  // null removes the file, otherwise 600 characters are written, 14 short of a whole record.
  for (const char* content : {static_cast<const char*>(nullptr), "short record"}) {
    if (content) {
      dir.write("DadRedu.txx", std::string(600, '1'));
    } else {
      std::filesystem::remove(dir.path() / "DadRedu.txx");
    }
    dir.write("Retorno.txt", "before");
    dispatch("62|55|");
    EXPECT_EQ(status(), "006000001");
    EXPECT_TRUE(dir.exists("Retorno.txt"));
    // Retorno.txt is emptied here, so the old content cannot pass for this question's answer.
    EXPECT_EQ(retorno(), "");
  }
  // A missing or short record does not make the program ask the printer instead.
  EXPECT_TRUE(printer.texts().empty());
}

}  // namespace
}  // namespace tamiro
