// The printer's set-up as a shop programs it: the tax rates, the payment
// methods, the non-fiscal totalizers, the owner's header lines, the serial
// number, the store and ECF numbers and the owner's tax numbers (CNPJ,
// IE). It is part of the printer's configuration (Config) and lives in the
// store with the rest of the state.
//
// set_up_text() writes it as an INI file that parse_set_up() takes back
// unchanged, so "torvi-emu config show > shop.ini" and "torvi-emu config
// load shop.ini" round-trip. parse_set_up() takes a file whole or not at
// all: the first line it cannot take is reported with its number and the
// reason, and nothing is changed. Every section and key must be there once,
// but for cnpj, ie and change, which files shown before they existed lack:
// without them the printer keeps its CNPJ, IE and methods that give change.
// A free tax rate, payment method or totalizer is an empty value.
//
// The file's layout (values as they stand after "="; a header line may be
// written in double quotes to keep its leading blanks):
//
//   [printer]         serial=EM00000001  store=0001  ecf=001
//                     cnpj=12.345.678/0001-90  ie=123.456.789.110
//   [header]          line1 .. line3 (48 characters), line4 (24)
//   [tax_rates]       01 .. 13 = T 18,00 (T goods tax, S service tax)
//   [payment_methods] 01 .. 30 = a name of up to 15 characters;
//                     change = the methods that give change ("01 02")
//   [totalizers]      01 .. 08 = a name of up to 15 characters
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "emulator/fiscal_state.h"

namespace tamiro::emulator {

// Copies the set-up's fields of `from` into `to`, leaving the others (the
// model, the firmware, the date of manufacture).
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

// Why `wanted` cannot replace the set-up of `state` now ("" when it can),
// as a printer guards its programming: nothing while a document is open; a
// tax rate, payment method or totalizer that holds the day's movement stays
// as it is until the Z; payment method 01 and totalizers 02 and 03 (the
// cash, withdrawals and supplies of tamiro's non-fiscal entries) are never
// freed; the serial and ECF numbers change only on a printer with no fiscal
// record, the CNPJ and IE only with no day open (a new user record then
// goes into the fiscal memory: user_changed()).
std::string set_up_change_refused(const FiscalState& state, const Config& wanted);

// True when `wanted` names another user (CNPJ or IE) than `config`.
bool user_changed(const Config& config, const Config& wanted);

}  // namespace tamiro::emulator
