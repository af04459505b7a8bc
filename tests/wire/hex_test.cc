// The line's bytes as hexadecimal text and back.
#include "wire/hex.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace tamiro {
namespace {

TEST(Hex, WritesTwoLowerCaseDigitsABytePairedOrSpaced) {
  // The length is given because the third byte is NUL, where a plain C string would end.
  const std::string bytes("\x02\x31\x00\x7f\x80\xff", 6);
  EXPECT_EQ(hex::spaced(bytes), "02 31 00 7f 80 ff");
  EXPECT_EQ(hex::joined(bytes), "0231007f80ff");
  EXPECT_EQ(hex::spaced(""), "");
  EXPECT_EQ(hex::spaced("\x0a"), "0a") << "one byte, no blank";
  EXPECT_EQ(hex::word(0x01a5), "01a5");
  EXPECT_EQ(hex::word(0), "0000");
  EXPECT_EQ(hex::word(0xffff), "ffff");
  std::string out = "\\x";
  hex::append(out, 0x1b);
  EXPECT_EQ(out, "\\x1b");
}

TEST(Hex, ReadsBackEveryByteInEitherCase) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string digits = hex::joined(all);
  EXPECT_EQ(hex::parse(digits), all);
  std::string upper = digits;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(hex::parse(upper), all);
  EXPECT_EQ(hex::parse("0315"), std::string("\x03\x15"));
  // The result is an optional: an empty string here means success with no bytes, unlike the empty
  // optional that a refusal gives.
  EXPECT_EQ(hex::parse(""), std::string()) << "no digits: no bytes";
}

TEST(Hex, RefusesWhatIsNotPairsOfDigits) {
  // Odd lengths, a bad digit in either place of a pair, blanks at either end, a prefix and a sign.
  // "0x03" and "-1" have even lengths, so a length check alone would let them through.
  for (const char* text : {"0", "031", "0g", "g0", " 03", "03 ", "0x03", "-1"}) {
    EXPECT_FALSE(hex::parse(text).has_value()) << text;
  }
  // Mostly the characters just outside the ranges 0-9, A-F and a-f, where an off-by-one bound
  // would show.
  for (char c : std::string("gG/:@`\x00 ", 8)) EXPECT_EQ(hex::digit_value(c), -1) << int(c);
  EXPECT_EQ(hex::digit_value('0'), 0);
  EXPECT_EQ(hex::digit_value('9'), 9);
  EXPECT_EQ(hex::digit_value('a'), 10);
  EXPECT_EQ(hex::digit_value('F'), 15);
}

}  // namespace
}  // namespace tamiro
