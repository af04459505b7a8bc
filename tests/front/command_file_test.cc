#include "front/command_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>

#include "front/exchange_files.h"
#include "tests/support/run_fixture.h"

namespace tamiro {
namespace {

constexpr char kEsc = 27;
constexpr char kFs = 28;
// 0xFB is 251, beyond a signed char's 127, hence the cast. Where char is signed the value is -5,
// so it must be compared as a char and not with the integer 0xFB.
constexpr char kMark = static_cast<char>(0xFB);

// framed("06|") gives six bytes: ESC, the mark, "06|" and ESC.
std::string framed(std::string_view text, char start = kEsc, char end = kEsc) {
  return std::string(1, start) + kMark + std::string(text) + end;
}

// The reader over a command file in the test directory; the dispatcher is
// the real one, so what reaches the printer shows what was dispatched.
class CommandFileTest : public testing::RunFixture {
 protected:
  // Copies only the characters, without an end; the zeros already in the array end the name.
  CommandFileTest() {
    std::string name = "TamiRO.cmd";
    std::copy(name.begin(), name.end(), run.CARQCOMANDO.begin());
  }
  // Returns 1 once the file could be opened, even when its content is refused, and 0 when there is
  // no file.
  int read_file(std::string_view content) {
    dir.write("TamiRO.cmd", content);
    return INTERPRETADOR(run);
  }
};

struct FramingCase {
  const char* name;
  std::string file;
  std::string dispatched;  // the text that reached the printer
};

TEST_F(CommandFileTest, FindsTheFramedCommandText) {
  // The printer text tells which command ran: 06 sends "241" and 13 blanks, 02 an empty text. In
  // the last case a reader that went on past the first end byte would add a second text.
  const FramingCase cases[] = {
      {"plain", framed("06|"), "241" + std::string(13, ' ')},
      {"lead-in skipped", "\r\n\x01xyz" + framed("06|"), "241" + std::string(13, ' ')},
      {"gap skipped", std::string{kFs, 'A', 'B', kMark} + "02|text|" + kFs, ""},
      {"second start byte in the gap", std::string{kEsc, kEsc, kMark} + "02|" + kEsc, ""},
      {"FS and ESC alike", framed("02|", kFs, kEsc), ""},
      {"rest never read", framed("02|") + framed("06|"), ""},
  };
  for (const FramingCase& c : cases) {
    printer.answer("00");
    // Texts pile up over the cases, so each one is checked for exactly one more than before.
    std::size_t before = printer.texts().size();
    EXPECT_EQ(read_file(c.file), 1) << c.name;
    ASSERT_EQ(printer.texts().size(), before + 1) << c.name;
    EXPECT_EQ(printer.texts().back(), c.dispatched) << c.name;
    run.estado = 0;
  }
}

TEST_F(CommandFileTest, TheTextReachesTheDispatcherByteForByte) {
  // Command 01 is answered without the printer; its text is in BUFRX while
  // the dispatcher runs, and BUFRX is cleared afterwards.
  EXPECT_EQ(read_file(framed("01|\xE7\x80 x")), 1);
  EXPECT_EQ(status(), "006000001");
  EXPECT_TRUE(printer.texts().empty());
  EXPECT_EQ(run.estado, 3);
  EXPECT_EQ(run.ct, 0);
  EXPECT_EQ(run.command_text(), "");
  EXPECT_EQ(run.cmd[0], '0');
  EXPECT_EQ(run.cmd[1], '1');
}

// Here the end byte follows the mark directly. An empty text reads as the number 0, and command 0
// sends "130".
TEST_F(CommandFileTest, TheEmptyTextIsCommandZero) {
  printer.answer("00");
  EXPECT_EQ(read_file(framed("")), 1);
  EXPECT_EQ(printer.texts(), std::vector<std::string>{"130"});
}

TEST_F(CommandFileTest, AMissingCommandFileDoesNothing) {
  EXPECT_EQ(INTERPRETADOR(run), 0);
  EXPECT_FALSE(dir.exists("Status.txt"));
  EXPECT_TRUE(printer.bytes().empty());
  EXPECT_EQ(pc.console_output(), "");
}

TEST_F(CommandFileTest, AnIncompleteFileIsNotCarriedOutAndTheConsoleSaysWhatItLacks) {
  const std::string kStart = "falta o byte inicial ESC (0x1B) ou FS (0x1C)";
  const std::string kMarkMissing = "falta a marca 0xFB depois do byte inicial";
  const std::string kEnd = "falta o byte final ESC (0x1B) ou FS (0x1C) depois do texto";
  const struct {
    std::string file;
    std::string lacks;
  } cases[] = {
      {"", "(0 bytes): " + kStart},
      {"06|", "(3 bytes): " + kStart},
      {std::string{kEsc} + "06|", "(4 bytes): " + kMarkMissing},
      {std::string{kEsc, kMark} + "06|", "(5 bytes): " + kEnd},
      {std::string{kEsc, kMark}, "(2 bytes): " + kEnd},
  };
  std::string said;
  for (const auto& c : cases) {
    dir.write("Status.txt", "006000000");
    run.estado = 0;
    EXPECT_EQ(read_file(c.file), 1);
    EXPECT_EQ(status(), "006000001");
    EXPECT_TRUE(printer.bytes().empty());
    said += "Arquivo de comando incompleto " + c.lacks +
            ". Esperado: ESC ou FS, 0xFB, o texto do comando, ESC ou FS.\n";
    EXPECT_EQ(pc.console_output(), said);
  }
  EXPECT_EQ(run.command_text(), "");
}

// "06|" framed as a text writer that writes UTF-16 frames it: every byte
// followed (little-endian) or led (big-endian) by a zero, a mark in front.
std::string utf16(std::string_view text, bool big_endian, bool with_mark) {
  std::string out = with_mark ? (big_endian ? "\xFE\xFF" : "\xFF\xFE") : "";
  for (char c : text) {
    if (big_endian) out.push_back('\0');
    out.push_back(c);
    if (!big_endian) out.push_back('\0');
  }
  return out;
}

// A zero byte would end the text where it is read as a C string: "06|" in
// UTF-16 would be the empty text, command 00, and open a coupon. It is never
// carried out, and the console names the likely cause and the fix.
TEST_F(CommandFileTest, ATextHoldingAZeroByteIsNeverCarriedOut) {
  const std::string kFix =
      ", como o PowerShell 5.1 grava com > e Out-File. Grave o arquivo byte a byte, em "
      "c\xA2"
      "digo de p\xA0gina 850, sem convers\xC6o (no PowerShell: [IO.File]::WriteAllBytes)"
      ". Comando n\xC6o executado.\n";
  const std::string kBinary =
      "n\xC6o \x82 um texto (um arquivo bin\xA0rio?). O texto do comando \x82 feito de bytes em "
      "c\xA2"
      "digo de p\xA0gina 850, sem bytes 0. Comando n\xC6o executado.\n";
  const std::string kFramed = std::string{kEsc, kMark} + "06|" + kEsc + "\r\n";
  const struct {
    const char* name;
    std::string file;
    std::string said;  // after kZeroInCommandMessage
  } cases[] = {
      {"UTF-16 LE with its mark", utf16(kFramed, false, true),
       " (4 de 7 bytes, o primeiro na posi\x87\xC6o 0): parece gravado em UTF-16 (come\x87"
       "a com FF FE)" +
           kFix},
      {"UTF-16 BE with its mark", utf16(kFramed, true, true),
       " (4 de 7 bytes, o primeiro na posi\x87\xC6o 0): parece gravado em UTF-16 (come\x87"
       "a com FE FF)" +
           kFix},
      {"UTF-16 without a mark", utf16(kFramed, false, false),
       " (4 de 7 bytes, o primeiro na posi\x87\xC6o 0): parece gravado em UTF-16 (um byte 0 a "
       "cada dois bytes)" +
           kFix},
      {"one zero in the text", framed(std::string("06|", 3) + '\0' + "x"),
       " (1 de 5 bytes, o primeiro na posi\x87\xC6o 3): " + kBinary},
      {"a zero alone", framed(std::string(1, '\0')),
       " (1 de 1 bytes, o primeiro na posi\x87\xC6o 0): " + kBinary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("Status.txt", "006000000");
    const std::size_t said_before = pc.console_output().size();
    run.estado = 0;
    EXPECT_EQ(read_file(c.file), 1);
    EXPECT_EQ(status(), "006000001");
    EXPECT_TRUE(printer.bytes().empty()) << "nothing sent";
    EXPECT_EQ(pc.console_output().substr(said_before), std::string(kZeroInCommandMessage) + c.said);
    EXPECT_EQ(run.command_text(), "");
    EXPECT_EQ(run.ct, 0);
  }
}

// Texts without a zero byte, whatever else they hold, are dispatched as
// they always were: the number read from their first characters.
TEST_F(CommandFileTest, TextsWithoutAZeroByteAreDispatchedAsBefore) {
  const struct {
    std::string text;
    std::string sent;
  } cases[] = {
      {"AB|", "130"},  // no digits: command 00
      {"\xFF\xFE"
       "06|",
       "130"},  // a UTF-16 mark inside the text
      {"\xC3\xBB"
       "06|",
       "130"},                                // UTF-8 bytes inside the text
      {" 6|", "241" + std::string(13, ' ')},  // a blank before the digit
      {"6|", "241" + std::string(13, ' ')},   // one digit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    printer.answer("00");
    const std::size_t before = printer.texts().size();
    run.estado = 0;
    EXPECT_EQ(read_file(framed(c.text)), 1);
    ASSERT_EQ(printer.texts().size(), before + 1);
    EXPECT_EQ(printer.texts().back(), c.sent);
    EXPECT_EQ(pc.console_output(), "");
  }
}

// The mark 0xFB written by a UTF-8 text writer is the two bytes C3 BB: the
// file has no mark, and the console names the encoding.
TEST_F(CommandFileTest, AMarkWrittenAsUtf8IsNamed) {
  const std::string kNamed =
      " (no lugar dela h\xA0 os bytes C3 BB: a marca gravada em UTF-8; grave os bytes sem "
      "convers\xC6o de texto, como [IO.File]::WriteAllBytes)";
  const struct {
    std::string file;
    std::string said;
  } cases[] = {
      {"\x1b\xC3\xBB"
       "06|\x1b",
       "(7 bytes): falta a marca 0xFB depois do byte inicial" + kNamed},
      {"\xEF\xBB\xBF\x1b\xC3\xBB"
       "06|\x1b",
       "(10 bytes): falta a marca 0xFB depois do byte inicial" + kNamed},
      {"\x1b\xC3"
       "06|\x1b",
       "(6 bytes): falta a marca 0xFB depois do byte inicial"},
  };
  for (const auto& c : cases) {
    dir.write("Status.txt", "006000000");
    const std::size_t said_before = pc.console_output().size();
    run.estado = 0;
    EXPECT_EQ(read_file(c.file), 1);
    EXPECT_EQ(status(), "006000001");
    EXPECT_TRUE(printer.bytes().empty());
    EXPECT_EQ(pc.console_output().substr(said_before),
              "Arquivo de comando incompleto " + c.said +
                  ". Esperado: ESC ou FS, 0xFB, o texto do comando, ESC ou "
                  "FS.\n");
  }
  // A UTF-8 mark of bytes before a correct file is skipped as lead-in.
  printer.answer("00");
  run.estado = 0;
  const std::size_t said_before = pc.console_output().size();
  EXPECT_EQ(read_file("\xEF\xBB\xBF" + framed("06|")), 1);
  EXPECT_EQ(printer.texts().back(), "241" + std::string(13, ' '));
  EXPECT_EQ(pc.console_output().size(), said_before);
}

TEST_F(CommandFileTest, ATextOf511BytesFitsAndOneMoreIsRefused) {
  // Command 01 with filler: answered without the printer.
  std::string longest = "01|" + std::string(508, 'x');
  EXPECT_EQ(read_file(framed(longest)), 1);
  EXPECT_EQ(status(), "006000001");
  EXPECT_EQ(pc.console_output(), "");

  // 512 bytes of command 06: it must not reach the printer.
  run.estado = 0;
  dir.write("Status.txt", "006000000");
  std::string too_long = "06|" + std::string(509, 'x');
  EXPECT_EQ(read_file(framed(too_long)), 1);
  EXPECT_EQ(status(), "006000001");
  EXPECT_EQ(pc.console_output(), kCommandTooLongMessage);
  EXPECT_TRUE(printer.bytes().empty());
  EXPECT_EQ(run.command_text(), "");
  // The last byte of the buffer must remain zero, so that the text in it always has an end.
  EXPECT_EQ(run.BUFRX.back(), '\0');
}

TEST_F(CommandFileTest, TheCommandFileIsLeftAsItWas) {
  std::string file = "\r\n" + framed("01|") + "tail";
  read_file(file);
  EXPECT_EQ(dir.read("TamiRO.cmd"), file);
}

// --- Field routines --------------------------------------------------------

TEST(RetornaString, WalksSeparatedFields) {
  std::string field;
  // The result is the index just after the separator: "12" ends at 5, so 6, where the next call
  // starts. The end of the text counts as a separator, so "34" in 8 characters gives 9. A start
  // past the end gives an empty field and the start plus one.
  EXPECT_EQ(RETORNASTRING("08|12|34", 3, '|', field), 6);
  EXPECT_EQ(field, "12");
  EXPECT_EQ(RETORNASTRING("08|12|34", 6, '|', field), 9);
  EXPECT_EQ(field, "34");
  EXPECT_EQ(RETORNASTRING("08||34", 3, '|', field), 4);  // at the separator
  EXPECT_EQ(field, "");
  EXPECT_EQ(RETORNASTRING("08|12", 9, '|', field), 10);  // past the end
  EXPECT_EQ(field, "");
  EXPECT_EQ(RETORNASTRING("", 0, '|', field), 1);
  EXPECT_EQ(field, "");
}

TEST(RetornaString, TheTextEndsAtItsFirstZeroByte) {
  std::string field;
  // The length 9 is given because a view made from the bare literal would itself stop at the zero.
  // The zero at index 5 ends the field, giving 6.
  EXPECT_EQ(RETORNASTRING(std::string_view("57|ab\0cd|", 9), 3, '|', field), 6);
  EXPECT_EQ(field, "ab");
}

TEST(RetornaString, AFieldOver99CharactersIsCutButTheWalkGoesOn) {
  std::string text = "57|" + std::string(150, 'a') + "|next";
  std::string field;
  // The separator is at 3 + 150 = 153, so the walk goes on at 154 although only 99 characters were
  // kept.
  EXPECT_EQ(RETORNASTRING(text, 3, '|', field), 154);
  EXPECT_EQ(field, std::string(99, 'a'));
  EXPECT_EQ(RETORNASTRING(text, 154, '|', field), static_cast<std::int16_t>(text.size() + 1));
  EXPECT_EQ(field, "next");
}

TEST(RetornaString, ANegativeStartIsTakenAsZero) {
  std::string field;
  EXPECT_EQ(RETORNASTRING("ab|c", -5, '|', field), 3);
  EXPECT_EQ(field, "ab");
}

TEST(PreencheParametro, FillsWithZerosOnTheChosenSide) {
  struct Case {
    std::int16_t width;
    const char* mode;
    const char* field;
    const char* expected;
  } cases[] = {
      {3, "E", "7", "007"}, {3, "esquerda", "7", "007"}, {3, "D", "7", "700"},
      {3, "", "7", "700"},  {3, "e", "1234", "1234"},    {3, "D", "1234", "1234"},
      {0, "E", "12", "12"}, {-4, "E", "12", "12"},       {5, "E", "", "00000"},
  };
  for (const Case& c : cases) {
    std::string out = "ab";
    PREENCHEPARAMETRO(out, c.width, c.mode, c.field);
    EXPECT_EQ(out, std::string("ab") + c.expected) << c.width << " " << c.mode << " " << c.field;
  }
}

TEST(TextToNumber, ReadsLikeTheCLibraryButSaturates) {
  struct Case {
    const char* text;
    long long expected;
  } cases[] = {
      {"2", 2},
      {"  -12x", -12},
      {"+7", 7},
      {"\t 3", 3},
      {"x", 0},
      {"", 0},
      {"-", 0},
      {"- 1", 0},
      {"06|", 6},
      {"073", 73},
      {"99999999999999999999999", LLONG_MAX},
      {"-99999999999999999999999", LLONG_MIN},
      {"9223372036854775807", LLONG_MAX},
      {"-9223372036854775808", LLONG_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(text_to_number(c.text), c.expected) << c.text;
  // Values beyond 16 bits stop at the limit; plain wrapping would turn 70000 into 4464.
  EXPECT_EQ(text_to_int16("70000"), SHRT_MAX);
  EXPECT_EQ(text_to_int16("-70000"), SHRT_MIN);
  EXPECT_EQ(text_to_int16("-4"), -4);
}

}  // namespace
}  // namespace tamiro
