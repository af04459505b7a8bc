/*
 * Pins down how a text of digits becomes an amount in hundredths, with dots between thousands and
 * a comma before the last two digits. A table of source and result pairs drives one parameterized
 * test of FORMATAVALORES. Separate tests cover the length limit, a source with an embedded
 * terminator, and padding to a column.
 */
#include "registers/value_format.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/param_name.h"

namespace tamiro {
namespace {

struct ValueCase {
  const char* source;
  const char* formatted;
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ValueCase.
void PrintTo(const ValueCase& c, std::ostream* os) {
  *os << '"' << c.source << "\" to \"" << c.formatted << '"';
}

class ValueFormatTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueFormatTest, FormatsHundredths) {
  // Starting from other text shows that the result replaces the target rather than being appended.
  std::string target = "previous";
  FORMATAVALORES(GetParam().source, target);
  EXPECT_EQ(target, GetParam().formatted) << "source \"" << GetParam().source << "\"";
}

// Only digits count: "1234.50" is read as 123450, and leading zeros are kept. Case names must be
// unique, so adding " 1" would clash with "-1", both giving "From_1".
INSTANTIATE_TEST_SUITE_P(
    Cases, ValueFormatTest,
    ::testing::Values(ValueCase{"123456", "1.234,56"}, ValueCase{"12345", "123,45"},
                      ValueCase{"100", "1,00"}, ValueCase{"5", "0,05"}, ValueCase{"12", "0,12"},
                      ValueCase{"", "0,00"}, ValueCase{"1234.50", "1.234,50"},
                      ValueCase{"-12.34", "12,34"}, ValueCase{"0.00", "0,00"},
                      ValueCase{"124.00", "124,00"}, ValueCase{"000000123456", "0.000.001.234,56"},
                      ValueCase{"12345678901234567890", "123.456.789.012.345.678,90"},
                      ValueCase{"99999", "999,99"}, ValueCase{"100000", "1.000,00"},
                      // Three or more characters but fewer than three digits:
                      // the missing digits are zeros in front.
                      ValueCase{"1.5", "0,15"}, ValueCase{"  5", "0,05"}, ValueCase{"abc", "0,00"},
                      ValueCase{"-1", "0,01"}),
    [](const auto& info) { return "From" + testing::param_name(info.param.source); });

TEST(ValueFormat, LeavesTheTargetAloneForASourceOfMoreThanTwentyCharacters) {
  std::string target = "untouched";
  FORMATAVALORES("123456789012345678901", target);
  EXPECT_EQ(target, "untouched");
  EXPECT_EQ(formatted_value("123456789012345678901"), "");
}

TEST(ValueFormat, TwentyDigitsGiveTheWidestResult) {
  // 18 whole digits, 5 dots, the comma and 2 decimals make 26.
  EXPECT_EQ(formatted_value("99999999999999999999").size(), 26u);
}

TEST(ValueFormat, ReadsTheSourceUpToItsTerminator) {
  // The explicit length 9 carries the view past the NUL; without it the view itself would end at
  // "12345".
  EXPECT_EQ(formatted_value(std::string_view("12345\0"
                                             "999",
                                             9)),
            "123,45");
}

TEST(ValueFormat, RightAlignsInAColumnAndKeepsALongerTextWhole) {
  EXPECT_EQ(right_aligned("0012", 6), "  0012");
  EXPECT_EQ(right_aligned("1234567", 6), "1234567");
  EXPECT_EQ(right_aligned("", 3), "   ");
}

}  // namespace
}  // namespace tamiro
