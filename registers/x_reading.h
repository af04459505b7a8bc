// Command 69: the X reading (the day's totals and counters so far, without
// closing the day) written as a text report into Retorno.txt instead of being
// printed by the printer.
//
// The report is built from the printer's registers: the names of the
// non-fiscal totalizers and the payment-method descriptions from two register
// queries, kept in TOTNFISC.TXT and FORMAPAG.TXT (current directory) while
// the report is written; the tax-rate entries from the configuration reply
// "2E"; every value and counter from the register reply "2F". Every line is
// 42 characters wide and ends in CR LF.
//
// The status is "006000001" until the first exchange, then the status of the
// last exchange; "006000000" once the report is complete. After accepted
// exchanges, a work file that cannot be renamed or opened, a Retorno.txt
// that cannot be created, or a report that cannot be written whole gives
// "006000001": an empty or missing Retorno.txt is no report. A run that
// fails part-way leaves the two work files behind; the next run replaces
// them. A register reply with fewer fields than the report reads gives the
// lines of the missing fields with empty counters and values of 0,00.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "front/run.h"

namespace tamiro {

void command_69(Run& run);

}  // namespace tamiro
