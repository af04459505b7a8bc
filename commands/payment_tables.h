// The two tables of the information request (command 35): sub-command 32,
// the payment methods, and sub-command 33, the non-fiscal totalizers.
//
// Sub-command 32 builds its table in the work file Formapag.txx (current
// directory) and renames it onto Retorno.txt only when it is complete; until
// then Retorno.txt keeps what it held. Sub-command 33 moves the answers of
// three register queries aside into work files and writes the table from
// them. A work file made before a failing step stays behind and is replaced
// on the next run. Both run with cFlagRetorno set to 0.
// The status is the one the last printer read wrote; "006000001" when a
// reply is shorter than the table needs or a file step fails.
//
// Payment methods (2965 characters): "1"; 52 names of 16 characters (30
// from the configuration reply, then blanks); 52 values of 20 digits (30
// from the register reply, then zeros); 52 records of 20 zeros; 52 "0".
//
// Non-fiscal totalizers (2150 characters): 50 groups of a 4-digit counter,
// a 20-digit value and a 19-character name; the first eight from three
// register queries, every group the work files cannot fill a blank group
// ("0000", 20 zeros, 19 spaces).
#pragma once

#include <cstddef>
#include <string_view>

#include "front/run.h"

namespace tamiro {

void answer_payment_methods(Run& run);        // 35|32|
void answer_non_fiscal_totalizers(Run& run);  // 35|33|

// The last steps of 35|33|: the table from the three work files (names,
// values, counters) into Retorno.txt, then the work files removed. A group
// the files cannot fill whole is a blank group. When a work file cannot be
// opened, Retorno.txt is left empty and the status is "006000001" (the
// work files stay).
void write_non_fiscal_table(Run& run);

inline constexpr std::size_t kPaymentTableLength = 2965;
inline constexpr std::size_t kNonFiscalTableLength = 2150;

// Work files of the two tables.
inline constexpr std::string_view kPaymentWorkFile = "Formapag.txx";
inline constexpr std::string_view kNamesWorkFile = "Desctot.txx";
inline constexpr std::string_view kValuesWorkFile = "Valotot.txx";
inline constexpr std::string_view kCountersWorkFile = "Conttot.txx";

}  // namespace tamiro
