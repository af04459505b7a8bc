/*
 * Checks how a command text becomes a handler call, a frame to the printer and a status, first on
 * the handler table alone, then through whole dispatches against a scripted printer. Printer
 * answers are queued before the dispatch that uses them; afterwards the frame texts received and
 * the content of Status.txt are compared. Frames add up within a test, so an expected list covers
 * the dispatches made so far.
 */
#include "front/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/run_fixture.h"

namespace tamiro {
namespace {

using DispatcherTest = testing::RunFixture;

// The text that command 06 sends: three digits and 13 spaces, 16 characters in all.
const std::string kOpenNonFiscal = "241" + std::string(13, ' ');

TEST(CommandTable, EveryListedNumberHasAHandlerAndNoOtherDoes) {
  const std::vector<int> without = {2,  3,  4,  10, 11, 12, 15, 17, 24, 28, 33, 36, 37, 38, 41,
                                    42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 68};
  for (int number = 0; number <= 73; ++number) {
    // Compared both ways: a handler on a listed number fails as much as a gap on another. The list
    // holds 30 numbers, so 44 of the 74 have a handler.
    bool listed_without = std::find(without.begin(), without.end(), number) != without.end();
    EXPECT_EQ(handler_for(number) == nullptr, listed_without) << number;
  }
  for (int number : {-1, -32768, 74, 99, 999}) EXPECT_EQ(handler_for(number), nullptr) << number;
}

TEST(CommandTable, TheDispatchersOwnAnswersShareTheirHandlers) {
  for (int number : {1, 7, 73}) EXPECT_EQ(handler_for(number), &answer_not_carried_out);
  for (int number : {39, 60, 61, 63, 64, 65, 70, 71}) {
    EXPECT_EQ(handler_for(number), &answer_unsupported) << number;
  }
}

TEST_F(DispatcherTest, AnswersSomeCommandsWithoutThePrinter) {
  struct Case {
    const char* text;
    const char* status;
  } cases[] = {
      {"01|", "006000001"}, {"07|", "006000001"},  {"73|", "006000001"}, {"073|", "006000001"},
      {"7", "006000001"},   {"1|x", "006000001"},  {"39|", "006004001"}, {"60|", "006004001"},
      {"61|", "006004001"}, {"63|", "006004001"},  {"64|", "006004001"}, {"65|", "006004001"},
      {"70|", "006004001"}, {"071|", "006004001"},
  };
  for (const Case& c : cases) {
    // Overwritten for each case, so that a dispatch that writes nothing cannot pass on the status
    // of the case before.
    dir.write("Status.txt", "old");
    dispatch(c.text);
    EXPECT_EQ(status(), c.status) << c.text;
    EXPECT_EQ(run.cFlagRetorno, 0) << c.text;
  }
  EXPECT_TRUE(printer.bytes().empty());
}

// A bar as the third character ends the number after two, as in 06|; otherwise three characters
// are taken, even when the bar comes sooner, as in 5|x.
TEST_F(DispatcherTest, ReadsTheNumberFromTwoOrThreeCharacters) {
  dispatch("073|");
  EXPECT_EQ(std::string(run.cmd.data()), "073");
  dispatch("06|");
  EXPECT_EQ(std::string(run.cmd.data()), "06");
  dispatch("5|x");
  EXPECT_EQ(std::string(run.cmd.data()), "5|x");
}

TEST_F(DispatcherTest, NumbersWithoutAHandlerSendAnEmptyTextAndTakeThePrintersStatus) {
  for (const char* text : {"02|", "99|", "68|", "-1|", "999"}) {
    printer.answer("00");
    dispatch(text);
    EXPECT_EQ(status(), "006000000") << text;
  }
  EXPECT_EQ(printer.texts(), std::vector<std::string>(5, ""));
}

TEST_F(DispatcherTest, TheCommonTailMakesACheckedRead) {
  // Error 10 counts only on a checked read.
  printer.answer("10");
  dispatch("02|");
  EXPECT_EQ(status(), "006128001");
}

TEST_F(DispatcherTest, NonDigitsAndTheEmptyTextAreCommandZero) {
  printer.answer("00").answer("00");
  dispatch("AB|");
  dispatch("");
  EXPECT_EQ(printer.texts(), (std::vector<std::string>{"130", "130"}));
}

TEST_F(DispatcherTest, SendsTheHandlersText) {
  printer.answer("00");
  dispatch("06|");
  EXPECT_EQ(printer.texts(), std::vector<std::string>{kOpenNonFiscal});
  EXPECT_EQ(status(), "006000000");
}

// Error 10 must give the same status as on a fresh run, and the frame must be empty instead of
// carrying the leftover text.
TEST_F(DispatcherTest, EachDispatchStartsAfresh) {
  dispatch("01|");  // leaves cFlagRetorno at 0
  run.cComando = "leftover";
  run.cFlagErro = 0;
  printer.answer("10");
  dispatch("02|");
  EXPECT_EQ(printer.texts(), std::vector<std::string>{""});
  EXPECT_EQ(status(), "006128001");
}

TEST_F(DispatcherTest, TheLinkIsOpenedForEveryCommandAndClosedOnTheWayOut) {
  // Vector 0x0C serves IRQ 4, the line of COM1, and port 0x21 holds the interrupt controller's
  // mask.
  const InterruptHandler before = pc.get_vector(0x0C);
  const std::uint8_t mask_before = pc.port_in(0x21);
  ASSERT_EQ(run.COM_INFO[0].ADDR_PORT, 0);
  dispatch("01|");
  // Opening the link looked the port up, though nothing was sent.
  EXPECT_EQ(run.COM_INFO[0].ADDR_PORT, 0x3F8);
  EXPECT_EQ(pc.get_vector(0x0C), before);
  EXPECT_EQ(pc.port_in(0x21), mask_before);
  printer.answer("00");
  dispatch("06|");
  EXPECT_EQ(pc.get_vector(0x0C), before);
  EXPECT_EQ(pc.port_in(0x21), mask_before);
}

}  // namespace
}  // namespace tamiro
