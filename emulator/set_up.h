// The printer's set-up as a shop programs it: the tax rates, the payment
// methods, the non-fiscal totalizers, the owner's header lines, the serial
// number and the store and ECF numbers. It is part of the printer's
// configuration (Config) and lives in the store with the rest of the state.
//
// set_up_text() writes it as an INI file that parse_set_up() takes back
// unchanged, so "torvi-emu config show > shop.ini" and "torvi-emu config
// load shop.ini" round-trip. parse_set_up() takes a file whole or not at
// all: the first line it cannot take is reported with its number and the
// reason, and nothing is changed. Every section and key must be there once;
// a free tax rate, payment method or totalizer is an empty value.
//
// The file's layout (values as they stand after "="; a header line may be
// written in double quotes to keep its leading blanks):
//
//   [printer]         serial=EM00000001  store=0001  ecf=001
//   [header]          line1 .. line3 (48 characters), line4 (24)
//   [tax_rates]       01 .. 13 = T 18,00 (T goods tax, S service tax)
//   [payment_methods] 01 .. 30 = a name of up to 15 characters
//   [totalizers]      01 .. 08 = a name of up to 15 characters
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "emulator/fiscal_state.h"

namespace tamiro::emulator {

// Copies the set-up's fields of `from` into `to`, leaving the others (the
// model, the firmware, the tax numbers, the date of manufacture).
void copy_set_up(const Config& from, Config& to);

std::string set_up_text(const Config& config);

struct SetUpProblem {
  std::size_t line = 0;  // 1-based; 0 when the problem is the file as a whole
  std::string reason;
};

// `config` with the set-up of `text`; nullopt and `problem` when the text
// cannot be taken.
std::optional<Config> parse_set_up(std::string_view text, const Config& config,
                                   SetUpProblem& problem);

// Why `wanted` cannot replace the set-up of `state` now ("" when it can): a
// document is open, or a tax rate, payment method or totalizer that the
// day's registers hold a value for would change its meaning before the Z.
std::string set_up_change_refused(const FiscalState& state, const Config& wanted);

}  // namespace tamiro::emulator
