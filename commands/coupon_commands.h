// Coupon commands: open a coupon, sell, cancel, discount, pay, close.
//
// Handlers of the dispatcher (see front/dispatcher.h for the protocol they
// follow) for the commands 0, 9, 13, 14, 31, 32, 34, 40, 56 and 72. Each one
// reads its fixed fields from the command text (run.command_text()) and
// either leaves one printer text in run.cComando for the dispatcher to send,
// or sets run.cFlagRetorno to 0 and carries out its own exchanges:
//
//   - 9 and 56 sell an item ("14...") and, when the item was accepted and
//     the discount field reads as a number other than zero, give the item
//     discount ("18..."). A quantity or discount field of more than
//     kMaxSaleField characters refuses the command before anything is sent
//     (status "006000001").
//   - 14 asks the printer's status ("25") and sends "1E" when its state
//     field is exactly "1", "1D" otherwise.
//   - 32 answers a zero amount or rate with "006000000" and sends nothing.
//
// A field the command text is too short for is taken as far as the text
// goes, so a short command gives a shorter printer text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "front/run.h"

namespace tamiro {

// The longest quantity or discount field of an item sale.
inline constexpr std::size_t kMaxSaleField = 14;
// The message of command 34 is printed in this many characters.
inline constexpr std::size_t kCouponMessageWidth = 168;

void command_00(Run& run);
void command_09(Run& run);
void command_13(Run& run);
void command_14(Run& run);
void command_31(Run& run);
void command_32(Run& run);
void command_34(Run& run);
void command_40(Run& run);
void command_56(Run& run);
void command_72(Run& run);

// The tax code of an item sale as the printer knows it: "FF" -> "14",
// "II" -> "15", "NN" -> "16", anything else unchanged.
std::string translate_tax_code(std::string_view code);

}  // namespace tamiro
