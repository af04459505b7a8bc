// Small text helpers of the printer emulator: fixed-width digit strings,
// the Brazilian money form printed on the paper roll ("1.234,56"), padding,
// and the value of a cheque written out in words.
//
// Everything here is pure: no state, no I/O. Widths are in bytes; the
// printer's texts are single-byte (code page 850).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamiro::emulator {

// `value` in decimal, at least `width` digits with zeros in front; a longer
// number keeps its last `width` digits. Negative values are written as 0.
std::string digits(std::int64_t value, std::size_t width);

// The number written by a run of decimal digits, or nullopt when `text` is
// empty, holds anything but digits, or has more than 18 digits.
std::optional<std::int64_t> parse_digits(std::string_view text);

// Money in hundredths as printed: "1.234,56", "0,05", "-1,00".
std::string money(std::int64_t hundredths);
// A quantity in thousandths as printed: "2" for 2.000, "1,5" for 1.500.
std::string quantity(std::int64_t thousandths);
// A rate in hundredths of a percent as printed: "17,00%".
std::string percent(int hundredths);
// A tax rate's name as the coupon, the readings and the reports print it:
// its kind and the rate in two digits and two decimals, "T03,50%".
std::string rate_name(char kind, int hundredths);

// `text` cut to `width` or filled with spaces on the right (or the left).
std::string pad_right(std::string_view text, std::size_t width);
std::string pad_left(std::string_view text, std::size_t width);
// `text` cut to `width` and centred in it.
std::string center(std::string_view text, std::size_t width);
// `left` and `right` on one line of `width`, the right one flush right; the
// left one is cut when both do not fit.
std::string two_columns(std::string_view left, std::string_view right, std::size_t width);

// `text` without trailing spaces.
std::string_view trim_right(std::string_view text);
// True when `text` holds nothing but spaces (or nothing at all).
bool blank(std::string_view text);
// `text` with every control byte (below 0x20, and 0x7F) made a space, so
// that nothing a sender stores can end or split a reply.
std::string printable(std::string_view text);

// A money value in words, in upper case, for the cheque:
// 123456 with "REAL"/"REAIS" gives
// "MIL DUZENTOS E TRINTA E QUATRO REAIS E CINQUENTA E SEIS CENTAVOS".
std::string in_words(std::int64_t hundredths, std::string_view singular, std::string_view plural);

}  // namespace tamiro::emulator
