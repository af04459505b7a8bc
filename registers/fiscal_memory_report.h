// Command 8: the reading of the printer's fiscal memory (its identification,
// its interventions, its user and one entry per Z reduction).
//
// The character before the last of the command text chooses the form:
//   - "I" or "i": the printer prints the reading for the range of dates or of
//     reduction numbers given by the first two parameters; the command leaves
//     the printer text "28..." to the dispatcher's common tail.
//   - anything else: the whole fiscal memory is downloaded block by block
//     ("2D0", then "2D1" until the printer marks a block as the last) into
//     the work file LMFISCAL.TXT (current directory, one line per block), a
//     text report is written from it into Retorno.txt, and the work file is
//     deleted. Status.txt holds the status of the last exchange.
//
// A download that fails (a block not sent or not accepted, a work file that
// cannot be written, or more blocks than any fiscal memory holds) leaves no
// work file and an empty Retorno.txt; the status is that of the failed
// exchange, or "006000001". A work file that cannot be created (nothing is
// sent, Retorno.txt is not touched), a Retorno.txt that cannot be created
// (the work file stays) and a report that cannot be written whole give
// "006000001" as well. Records shorter than the positions a line reads give
// that line with what is there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "front/run.h"

namespace tamiro {

// Blocks of a download before it is given up: far above any real fiscal
// memory, so a printer that never marks its last block cannot fill the disk.
inline constexpr std::size_t kMaxFiscalMemoryBlocks = 100000;

void command_08(Run& run);
// The same with another bound on the blocks of a download.
void command_08(Run& run, std::size_t max_blocks);

}  // namespace tamiro
