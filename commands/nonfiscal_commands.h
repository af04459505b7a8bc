// Non-fiscal operations and printed text.
//
// Handlers of the dispatcher (see front/dispatcher.h for the protocol they
// follow) for the commands 6, 20, 21, 22, 23, 25, 66 and 67:
//
//   - 6, 22 and 66 leave one fixed printer text for the dispatcher.
//   - 20 and 67 print the text from position 3 up to the next "|" in lines
//     of kFreeTextLineChars characters ("2A0..." after opening with "240",
//     or "2B0..."); 20 goes on after a refused line, 67 stops at it.
//   - 21 sends "2C" and, when the printer refused it (ST2 exactly 1), "160"
//     and 168 blanks.
//   - 23 writes "255" to Retorno.txt when the status reply's position 14 is
//     "0", "000" otherwise.
//   - 25 records a non-fiscal entry ("29..."); an accepted cash supply
//     ("SU") is added to the day's total in [TORVI] TOTSUPR of TAMIRO.INI.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "front/run.h"

namespace tamiro {

// Characters of text in one printed line of commands 20 and 67, and the
// width of the line with its three-character code.
inline constexpr std::size_t kFreeTextLineChars = 42;
inline constexpr std::size_t kFreeTextLineWidth = 45;

// The cash-supply total keeps this many digits.
inline constexpr std::size_t kSupplyTotalDigits = 14;

void command_06(Run& run);
void command_20(Run& run);
void command_21(Run& run);
void command_22(Run& run);
void command_23(Run& run);
void command_25(Run& run);
void command_66(Run& run);
void command_67(Run& run);

// The new cash-supply total: the stored total and the amount (each read as
// a decimal number, a text without digits or with a minus sign counting as
// 0) added without wrapping, as 14 digits with leading zeros. A sum beyond
// 14 digits stays at 99999999999999.
std::string add_to_supply_total(std::string_view stored_total, std::string_view amount);

}  // namespace tamiro
