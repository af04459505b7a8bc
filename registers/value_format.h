// Money values for the text reports: bare digit strings in hundredths, as the
// printer hands them out, turned into the Brazilian form with "." between
// groups of three digits and "," before the two decimals (123456 gives
// 1.234,56). Leading zeros are kept and grouped like any other digit.
//
// Only the decimal digits of the source count: a decimal point, a sign or
// blanks are dropped, so a report's own "%0.2f" text (1234.50) converts as
// well. A source of more than 20 characters is not converted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tamiro {

// The longest source FORMATAVALORES converts; the longest result has 26
// characters (20 digits).
inline constexpr std::size_t kMaxValueSource = 20;

// Writes the formatted cValor into cValorFormatado. A source longer than
// kMaxValueSource leaves cValorFormatado as it was. The source is read up
// to its first NUL, as a C text.
void FORMATAVALORES(std::string_view cValor, std::string& cValorFormatado);

// FORMATAVALORES into a fresh text: empty for a source it does not convert.
std::string formatted_value(std::string_view cValor);

// `text` right-aligned in `width` characters with blanks in front ("%*s"):
// a longer text is kept whole.
std::string right_aligned(std::string_view text, std::size_t width);

}  // namespace tamiro
