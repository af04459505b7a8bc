#include "front/dispatcher.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/run_fixture.h"

namespace tamiro {
namespace {

using DispatcherTest = testing::RunFixture;

// The text that command 06 sends: three digits and 13 spaces, 16 characters in all.
const std::string kOpenNonFiscal = "241" + std::string(13, ' ');

// Every number from 0 to 73, as the application sends it: a number with a
// handler reaches that handler, seen by the first text it sends (or, for
// the few that send none, by the status or the answer only it gives); a
// number without one sends a single frame with an empty text and takes the
// printer's status. The scripted printer accepts every frame.
TEST_F(DispatcherTest, EveryNumberReachesItsOwnHandler) {
  enum class Kind {
    kFirstText,   // the handler's first text begins with `expected`
    kStatusOnly,  // no frame; Status.txt is `expected`
    kEmptyText,   // no handler: one frame with an empty text
  };
  struct Case {
    int number;
    std::string text;  // the command text; "NN|" when empty
    Kind kind;
    std::string expected;
  };
  const std::string kSale = "|7891234567890|CAFE TORRADO 500G            |FF|0001|00000150|0000|";
  const std::vector<Case> handled = {
      {0, "", Kind::kFirstText, "130"},
      {1, "", Kind::kStatusOnly, "006000001"},
      {5, "", Kind::kFirstText, "2F"},
      {6, "", Kind::kFirstText, kOpenNonFiscal},
      {7, "", Kind::kStatusOnly, "006000001"},
      {8, "08|0001|0010|I|", Kind::kFirstText, "28"},
      {9, "09" + kSale, Kind::kFirstText, "147891234567890"},
      {13, "", Kind::kFirstText, "1A"},
      {14, "", Kind::kFirstText, "25"},
      {16, "", Kind::kFirstText, "30" + std::string(80, ' ')},
      {18, "", Kind::kFirstText, "2E"},
      {19, "", Kind::kFirstText, "25"},
      {20, "20|LINHA|", Kind::kFirstText, "240" + std::string(13, ' ')},
      {21, "", Kind::kFirstText, "2C"},
      {22, "", Kind::kFirstText, "26"},
      {23, "", Kind::kFirstText, "25"},
      {25, "25|SU|00000000000100|", Kind::kFirstText, "29"},
      {26, "", Kind::kFirstText, "2E"},
      {27, "", Kind::kFirstText, "2F"},
      {29, "", Kind::kFirstText, "34072"},
      {30, "", Kind::kFirstText, "34077"},
      {31, "", Kind::kFirstText, "35"},
      {32, "32|D|1000|", Kind::kFirstText, "1B"},
      {34, "", Kind::kFirstText, "1600"},
      {35, "35|00|", Kind::kFirstText, "34079"},
      {39, "", Kind::kStatusOnly, "006004001"},
      {40, "", Kind::kFirstText, "10"},
      {56, "56" + kSale, Kind::kFirstText, "147891234567890"},
      {57, "57|ABC|000000012", Kind::kFirstText, "36"},
      {58, "58|Dolar", Kind::kStatusOnly, "006000000"},
      {59, "59|Dolares", Kind::kStatusOnly, "006000000"},
      {60, "", Kind::kStatusOnly, "006004001"},
      {61, "", Kind::kStatusOnly, "006004001"},
      {62, "62|54|", Kind::kStatusOnly, "006000000"},
      {63, "", Kind::kStatusOnly, "006004001"},
      {64, "", Kind::kStatusOnly, "006004001"},
      {65, "", Kind::kStatusOnly, "006004001"},
      {66, "", Kind::kFirstText, "131"},
      {67, "67|LINHA|", Kind::kFirstText, "2B0"},
      {69, "", Kind::kFirstText, "34080"},
      {70, "", Kind::kStatusOnly, "006004001"},
      {71, "", Kind::kStatusOnly, "006004001"},
      {72, "", Kind::kFirstText, "15"},
      {73, "", Kind::kStatusOnly, "006000001"},
  };
  for (int number = 0; number <= kLastCommand; ++number) {
    Case c{number, "", Kind::kEmptyText, ""};
    for (const Case& h : handled) {
      if (h.number == number) c = h;
    }
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02d", number);
    if (c.text.empty()) c.text = std::string(digits) + "|";
    SCOPED_TRACE(c.text);
    // A profile with a cheque layout (57) and the standard keys.
    write_profile(std::string(testing::kStandardProfile) +
                  "[FORMATO]\r\nABC=01,02,03,04,05,06,07,08,09,10,11,12,13,14\r\n");
    dir.write("Status.txt", "old");
    const std::size_t before = printer.texts().size();
    dispatch(c.text);
    const std::vector<std::string> texts = printer.texts();
    const std::vector<std::string> sent(texts.begin() + static_cast<std::ptrdiff_t>(before),
                                        texts.end());
    switch (c.kind) {
      case Kind::kFirstText:
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent[0].substr(0, c.expected.size()), c.expected);
        break;
      case Kind::kStatusOnly:
        EXPECT_TRUE(sent.empty());
        EXPECT_EQ(status(), c.expected);
        break;
      case Kind::kEmptyText:
        EXPECT_EQ(sent, std::vector<std::string>{""});
        EXPECT_EQ(status(), "006000000");
        break;
    }
  }
}

// The handlers that answer without the printer: the currency names go into
// the profile, and the questions about the last Z reduction are answered
// from its record.
TEST_F(DispatcherTest, NumbersWhoseHandlersSendNothing) {
  write_profile();
  dispatch("58|Dolar");
  dispatch("59|Dolares");
  EXPECT_NE(profile().find("MOEDASING=Dolar\r\n"), std::string::npos) << profile();
  EXPECT_NE(profile().find("MOEDAPLU=Dolares\r\n"), std::string::npos) << profile();
  dispatch("62|54|");
  EXPECT_EQ(status(), "006000000");
  EXPECT_EQ(retorno(), "000000");
  EXPECT_TRUE(printer.texts().empty());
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
  const InterruptHandler before = pc.get_vector(0x0C);
  const std::uint8_t mask_before = pc.port_in(0x21);
  ASSERT_EQ(run.link.COM_INFO[0].ADDR_PORT, 0);
  dispatch("01|");
  // Opening the link looked the port up, though nothing was sent.
  EXPECT_EQ(run.link.COM_INFO[0].ADDR_PORT, 0x3F8);
  EXPECT_EQ(pc.get_vector(0x0C), before);
  EXPECT_EQ(pc.port_in(0x21), mask_before);
  printer.answer("00");
  dispatch("06|");
  EXPECT_EQ(pc.get_vector(0x0C), before);
  EXPECT_EQ(pc.port_in(0x21), mask_before);
}

}  // namespace
}  // namespace tamiro
